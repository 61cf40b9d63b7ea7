#!/bin/sh
# Runs the end-to-end suite (interface/tests/e2e) against build/zoziz, inside a fresh network
# namespace (loopback only, plus 10.77.0.1/24 on lo for the LAN scan tests) and a private X
# display, so no test can reach a real network or another desktop. Arguments go to vitest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZOZIZ_E2E_NETNS:-}" ]; then
  exec unshare -n sh -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev lo && ZOZIZ_E2E_NETNS=1 exec "$0" "$@"' "$here/e2e.sh" "$@"
fi
cd "$here/../interface"
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" npx vitest run -c vitest.e2e.config.ts "$@"
