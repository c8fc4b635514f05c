#!/bin/sh
# verify_units.sh UNIT_DIR: systemd's own checks of kvz-watch's service units, as configured to
# run the build tree's program (systemd-analyze checks that ExecStart exists):
# `systemd-analyze verify` on the unit and on an instance of the template, and the sandbox's
# exposure score (`systemd-analyze security`, 0 fully confined to 10 unconfined) at most 2
# (its threshold counts tenths).
set -u
units="$1"
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
work="$(mktemp -d /tmp/kvz-units.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
cp "$units/kvz-watch.service" "$units/kvz-watch@.service" "$work/" || exit 1
ln -s kvz-watch@.service "$work/kvz-watch@192.168.1.1.service"
status=0
for unit in kvz-watch.service kvz-watch@192.168.1.1.service; do
  if ! out="$(cd "$work" && systemd-analyze verify "./$unit" 2>&1)" || [ -n "$out" ]; then
    echo "FAIL: systemd-analyze verify $unit: $out"
    status=1
  fi
  if ! out="$(cd "$work" && systemd-analyze security --offline=yes --threshold=20 "./$unit" 2>&1)"; then
    echo "FAIL: $unit is exposed more than 2.0:"
    echo "$out" | grep -E '✗|Overall'
    status=1
  fi
done
[ "$status" = 0 ] && echo "both units verified; $(cd "$work" && systemd-analyze security --offline=yes kvz-watch.service 2>&1 | grep Overall)"
exit "$status"
