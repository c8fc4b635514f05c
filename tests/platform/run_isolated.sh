#!/bin/sh
# run_isolated.sh TEST [ARG...]: runs TEST in a new network namespace with only loopback up,
# so nothing it sends can leave the machine. Without root no namespace can be made; TEST then
# runs as it is and skips its tests (it checks for itself that the network is isolated).
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' run_isolated "$@"
fi
exec "$@"
