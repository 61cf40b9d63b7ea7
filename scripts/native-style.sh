#!/usr/bin/env bash
# The native style gates of ./test: every C++ source as clang-format writes it (.clang-format),
# clang-tidy's bugprone and performance checks (.clang-tidy) over the product sources, one
# clang-tidy per core, and the layers of native/ (core < modules < app). Needs the build folder's
# compile_commands.json. Exits non-zero on a finding.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOZIZ_BUILD_DIR:-$root/build}
cd "$root"

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- 'native/*.cpp' 'native/*.h' | sort -u)
failed=0

if clang-format --dry-run --Werror "${sources[@]}"; then
  echo "clang-format: ${#sources[@]} files as formatted"
else
  echo "clang-format: the files above differ from .clang-format (clang-format -i fixes them)"
  failed=1
fi

mapfile -t product < <(printf '%s\n' "${sources[@]}" | grep -E '\.cpp$' | grep -vE '/(tests|bench|fuzz)/')
if printf '%s\n' "${product[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet 2>/dev/null; then
  echo "clang-tidy: ${#product[@]} product sources without a finding"
else
  echo "clang-tidy: findings above"
  failed=1
fi
# Layers: core < modules < app. Core includes only core; no module includes app.
layer_faults=$( { grep -nE '#include "[a-z]+/' native/core -r --include='*.cpp' --include='*.h' | grep -vE '#include "core/';
                  grep -nE '#include "app/' native -r --include='*.cpp' --include='*.h' | grep -vE '^native/app/'; } )
if [ -z "$layer_faults" ]; then
  echo "layers: core includes only core, no module includes app"
else
  printf '%s\n' "$layer_faults"
  echo "layers: the includes above point up the order core < modules < app"
  failed=1
fi
exit $failed
