#!/usr/bin/env bash
# box_proof_e2e.sh in both of its layouts at once, each in a lab of its own (run-in-lab.sh, box
# layout): the default route through the box, and straight onto the link. Nothing there is
# timed to the millisecond, and the 15 s cuts are most of the time, so the two run side by side.
# Exits with 1 when either fails, 77 when both were skipped, 0 otherwise.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d /tmp/kvz-box-proof-labs.XXXXXX)"
declare -A pid=()
stop() {
  local route
  for route in "${!pid[@]}"; do kill -TERM "${pid[$route]}" 2>/dev/null; done
  wait
  rm -rf -- "$out"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for route in gateway device; do
  LAB_TOPOLOGY=box LAB_BOX_ROUTE="$route" "$here/run-in-lab.sh" "$here/box_proof_e2e.sh" \
    >"$out/$route" 2>&1 &
  pid[$route]=$!
done
failed=0 skipped=0
for route in gateway device; do
  wait "${pid[$route]}"
  status=$?
  unset "pid[$route]"
  sed "s/^/[$route] /" "$out/$route"
  case "$status" in
    0) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=1; echo "[$route] ended with $status" ;;
  esac
done
[ "$failed" = 0 ] || exit 1
[ "$skipped" = 2 ] && exit 77
exit 0
