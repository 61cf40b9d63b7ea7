#!/bin/sh
# Runs a test binary in a network namespace of its own with only loopback up: the simulated
# scales may take port 5001 on any 127/8 address without meeting another run, and nothing the
# tests send can leave the machine.
exec unshare -n sh -c 'ip link set lo up && ZOZIZ_SCALES_NETNS=1 exec "$0" "$@"' "$@"
