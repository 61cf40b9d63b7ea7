#!/bin/sh
# Runs a command inside a fresh network namespace (loopback only, plus 10.77.0.1/24 on lo for
# the LAN scan tests) and a private X display: nothing it starts can reach a real network or
# another desktop.
set -eu
if [ -z "${ZOZIZ_SANDBOX:-}" ]; then
  exec unshare -n sh -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev lo && ZOZIZ_SANDBOX=1 exec "$0" "$@"' "$0" "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
