#!/usr/bin/env bash
# named_target_bench.sh [SECONDS]: the whole program watching a NAME through the lab's DNS, run
# by hand (needs root; about SECONDS + 2 minutes). Prints:
#  - the DNS queries the program sent for that name over SECONDS (default 180) of monitoring,
#    per hour, beside what one query per time to live gives (3600 / TTL) and what one query per
#    tick would give (3600). The lab's answers carry a TTL of $LAB_DNS_TTL s, 30 here by
#    default so that a short run counts several queries;
#  - for five cuts of 12 to 16 s in which the link goes down and the name service with it: the
#    delay from the cut to the red status (the moment "Déconnexion " is written), median and
#    maximum, against the aim of 2 s.
# The status is read from the screen about every 0.1 s, which bounds the delays' resolution.
# KVZ_BUILD_DIR (default: build) holds kvz, kvz_e2e_x_tool and the lab helpers.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export KVZ_BUILD_DIR="${KVZ_BUILD_DIR:-$root/build}"
export LAB_DNS_TTL="${LAB_DNS_TTL:-30}"

if [ "${1:-}" != --inside-lab ]; then
  for f in kvz kvz_e2e_x_tool; do
    [ -x "$KVZ_BUILD_DIR/$f" ] || { echo "missing $KVZ_BUILD_DIR/$f: build first" >&2; exit 1; }
  done
  exec "$root/tests/lab/run-in-lab.sh" "$0" --inside-lab "${1:-180}"
fi
seconds="$2"

xtool="$KVZ_BUILD_DIR/kvz_e2e_x_tool"
shots="$(mktemp -d /tmp/kvz-bench-shots.XXXXXX)"
# shellcheck source=../tests/lab/program_driver.sh
source "$root/tests/lab/program_driver.sh"
finish() {
  ip link set dev "$KVZ_LAB_LINK" up 2>/dev/null
  dns_mode relay
  drv_cleanup
  rm -rf -- "$shots"
}
trap finish EXIT
drv_start_x || exit 1
drv_start_program "$KVZ_BUILD_DIR/kvz" || exit 1
set_target "$KVZ_LAB_NAME_FAST"
wait_colour lime 8 || { echo "the program never reached $KVZ_LAB_NAME_FAST" >&2; exit 1; }
queries() { grep -c "^$KVZ_LAB_NAME_FAST: " "$KVZ_LAB_DNS_LOG"; }

# ---- queries per hour -----------------------------------------------------------------------
echo "counting the queries for $KVZ_LAB_NAME_FAST over $seconds s (answers' TTL $LAB_DNS_TTL s) ..."
q0="$(queries)"
sleep "$seconds"
q1="$(queries)"
awk -v q=$((q1 - q0)) -v s="$seconds" -v ttl="$LAB_DNS_TTL" 'BEGIN {
  printf "DNS queries: %d in %d s = %.0f per hour; one per TTL: %.0f per hour; one per tick: 3600 per hour\n",
    q, s, q * 3600 / s, 3600 / ttl }'

# ---- cuts that take the name service down with the link ------------------------------------
lengths=(12 16 13 15 14)
detect=()
echo
echo "cut  real ms  red after ms"
for i in "${!lengths[@]}"; do
  wait_colour lime 8 || { echo "not connected before cut $((i + 1))" >&2; exit 1; }
  sleep 2.$((RANDOM % 10))
  dns_mode silent
  link down
  t_cut="$(now_ms)"
  wait_colour red 6 && detect+=($(($(now_ms) - t_cut))) || detect+=(-1)
  sleep_ms=$((t_cut + lengths[i] * 1000 - $(now_ms)))
  [ "$sleep_ms" -gt 0 ] && sleep "$(awk -v m="$sleep_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
  link up
  dns_mode relay
  printf '%3d  %7d  %12d\n' $((i + 1)) $(($(now_ms) - t_cut)) "${detect[i]}"
done
printf '%s\n' "${detect[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "cut -> Déconnexion (red status): median %.0f ms, max %d ms; aim within 2000 ms: %s\n",
    m, v[NR], (v[1] >= 0 && v[NR] <= 2000 ? "met" : "NOT met") }'
