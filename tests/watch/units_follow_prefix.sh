#!/bin/sh
# units_follow_prefix.sh BUILD_DIR: the service units that `cmake --install` writes name the
# program where that install puts it, for the default prefix and for a packager's /usr (whose
# units go to /lib/systemd/system, as Debian 12 keeps them).
set -u
build="$1"
work="$(mktemp -d /tmp/kvz-units-prefix.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
status=0
check() { # check PREFIX UNIT_DIR
  DESTDIR="$work/$1" cmake --install "$build" --prefix "$1" --component watch >/dev/null || {
    echo "FAIL: cmake --install --prefix $1"
    status=1
    return
  }
  for unit in kvz-watch.service kvz-watch@.service; do
    file="$work/$1$2/$unit"
    line="$(grep '^ExecStart=' "$file" 2>/dev/null)"
    case "$line" in
      "ExecStart=$1/bin/kvz-watch "*) echo "prefix $1: $2/$unit runs $1/bin/kvz-watch" ;;
      *) echo "FAIL: prefix $1: $2/$unit: ${line:-missing}"; status=1 ;;
    esac
    [ -x "$work/$1$1/bin/kvz-watch" ] || {
      echo "FAIL: prefix $1: no $1/bin/kvz-watch"
      status=1
    }
  done
}
check /usr /lib/systemd/system
check /usr/local /usr/local/lib/systemd/system
check /opt/kvz /opt/kvz/lib/systemd/system
exit "$status"
