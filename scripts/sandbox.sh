#!/bin/sh
# Runs a command inside a fresh network namespace (loopback only, plus 10.77.0.1/24 on lo for
# the LAN scan tests) and a private X display: nothing it starts can reach a real network or
# another desktop. ZOZIZ_SCREEN sets the display's size (default 1600x1000).
set -eu
if [ -z "${ZOZIZ_SANDBOX:-}" ]; then
  exec unshare -n sh -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev lo && ZOZIZ_SANDBOX=1 exec "$0" "$@"' "$0" "$@"
fi
screen=${ZOZIZ_SCREEN:-1600x1000}
case $screen in *[!0-9x]* | x* | *x) echo "sandbox: ZOZIZ_SCREEN must be WIDTHxHEIGHT" >&2; exit 2 ;; esac
exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$@"
