#!/usr/bin/env bash
# watch_vs_ping.sh [SECONDS]: kvz-watch against iputils `ping -i 1`, both watching the lab's
# 20 ms host at once, run by hand (needs root; the lab of tests/lab). Prints, over SECONDS
# (default 600) of monitoring: resident memory (now, peak, and the part that is the process's
# own: private dirty pages, and its proportional share of the shared ones) and CPU time of each,
# in nanoseconds from the scheduler's statistics of every thread; then the
# cost of one scrape of kvz-watch's /metrics: wall time seen by the client and CPU time spent by
# kvz-watch, averaged over 500 scrapes.
# KVZ_BUILD_DIR (default: build) holds kvz-watch and the lab helpers.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export KVZ_BUILD_DIR="${KVZ_BUILD_DIR:-$root/build}"
seconds="${1:-600}"

if [ "${2:-}" != --inside-lab ]; then
  [ -x "$KVZ_BUILD_DIR/kvz-watch" ] || { echo "missing $KVZ_BUILD_DIR/kvz-watch: build first" >&2; exit 1; }
  exec "$root/tests/lab/run-in-lab.sh" "$0" "$seconds" --inside-lab
fi

work="$(mktemp -d /tmp/kvz-watch-bench.XXXXXX)"
watch_pid="" ping_pid=""
finish() {
  {
    [ -n "$watch_pid" ] && kill -TERM "$watch_pid" && wait "$watch_pid"
    [ -n "$ping_pid" ] && kill -TERM "$ping_pid" && wait "$ping_pid"
  } 2>/dev/null
  rm -rf -- "$work"
}
trap finish EXIT
port=9117
"$KVZ_BUILD_DIR/kvz-watch" --target "$KVZ_LAB_HOST" --log-dir "$work" \
  --metrics-listen "127.0.0.1:$port" >"$work/events" 2>"$work/errors" &
watch_pid=$!
ping -n -i 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 &
ping_pid=$!

cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status"; }
smaps_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup"; }

sleep 5
grep -q '^Etat connecté' "$work/events" || { echo "kvz-watch never saw the lab host:" >&2; cat "$work/errors" >&2; exit 1; }
w0="$(cpu_ns "$watch_pid")" p0="$(cpu_ns "$ping_pid")"
echo "measuring resident memory and CPU time over $seconds s ..."
sleep "$seconds"
w1="$(cpu_ns "$watch_pid")" p1="$(cpu_ns "$ping_pid")"
row() { # row LABEL PID CPU_NS
  printf '%-24s %8s %8s %8s %8s %14s\n' "$1" "$(rss_kb "$2")" "$(hwm_kb "$2")" \
    "$(smaps_kb "$2" Private_Dirty)" "$(smaps_kb "$2" Pss)" "$(($3 / 1000000))"
}
printf '%-24s %8s %8s %8s %8s %14s\n' "" "RSS kB" "peak kB" "priv kB" "PSS kB" "CPU ms / ${seconds} s"
row "kvz-watch (metrics on)" "$watch_pid" $((w1 - w0))
row "ping -i 1" "$ping_pid" $((p1 - p0))
echo "CPU time of kvz-watch / ping: $(awk -v w=$((w1 - w0)) -v p=$((p1 - p0)) 'BEGIN { printf "%.2f", w / p }')"

scrapes=500
s0="$(cpu_ns "$watch_pid")"
# One client for every scrape, so that the times are the requests' and not curl's start-up.
urls=()
for _ in $(seq "$scrapes"); do urls+=("http://127.0.0.1:$port/metrics"); done
total_us="$(curl -s -o /dev/null -w '%{time_total}\n' "${urls[@]}" |
  LC_ALL=C awk '{ s += $1 } END { printf "%d", s * 1000000 }')"
s1="$(cpu_ns "$watch_pid")"
size="$(curl -s "http://127.0.0.1:$port/metrics" | wc -c)"
echo
echo "one scrape of /metrics ($size bytes), over $scrapes scrapes:"
echo "  wall time at the client   $((total_us / scrapes)) us"
echo "  kvz-watch CPU time        $(((s1 - s0) / 1000 / scrapes)) us (including its own echoes meanwhile)"
[ -s "$work/errors" ] && { echo "kvz-watch reported:"; cat "$work/errors"; }
exit 0
