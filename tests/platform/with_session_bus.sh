#!/bin/sh
# with_session_bus.sh own|none TEST [ARG...]
#   own:  runs TEST with a session bus of its own (dbus-daemon on a path socket in a temporary
#         folder), stopped afterwards; skipped (77) without dbus-daemon or python3-dbusmock
#   none: runs TEST with no session bus at all (the address names a socket that does not exist)
set -u
mode="$1"
shift
folder="$(mktemp -d /tmp/kvz-bus.XXXXXX)"
trap 'rm -rf -- "$folder"' EXIT
export KVZ_TEST_SESSION_BUS="$mode"
if [ "$mode" = none ]; then
  DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/no-bus" "$@"
  exit $?
fi
command -v dbus-daemon >/dev/null || { echo "skipped: dbus-daemon is not installed"; exit 77; }
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null ||
  { echo "skipped: python3-dbusmock is not installed"; exit 77; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/bus"
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$folder/bus.log" 2>&1 &
bus=$!
i=0
while [ ! -S "$folder/bus" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
"$@"
status=$?
kill "$bus" 2>/dev/null
wait "$bus" 2>/dev/null
exit $status
