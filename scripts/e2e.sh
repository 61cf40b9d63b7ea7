#!/bin/sh
# Runs the end-to-end suite (interface/tests/e2e) against the built register inside the
# sandbox (scripts/sandbox.sh). Arguments go to vitest. ZOZIZ_BIN picks the executable.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../interface"
exec "$here/sandbox.sh" npx vitest run -c vitest.e2e.config.ts "$@"
