#!/usr/bin/env bash
# watch_vs_ping.sh [SECONDS]: kvz-watch against iputils `ping -i 1`, both watching the lab's
# 20 ms host at once, run by hand (needs root; the lab of tests/lab). Prints, over SECONDS
# (default 600) of monitoring: resident memory (now and peak) and CPU time of each; then the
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
  [ -n "$watch_pid" ] && kill -KILL "$watch_pid" 2>/dev/null
  [ -n "$ping_pid" ] && kill -KILL "$ping_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap finish EXIT
port=9117
"$KVZ_BUILD_DIR/kvz-watch" --target "$KVZ_LAB_HOST" --log-dir "$work" \
  --metrics-listen "127.0.0.1:$port" >"$work/events" 2>"$work/errors" &
watch_pid=$!
ping -n -i 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 &
ping_pid=$!

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status"; }
tck="$(getconf CLK_TCK)"

sleep 5
grep -q '^Etat connecté' "$work/events" || { echo "kvz-watch never saw the lab host:" >&2; cat "$work/errors" >&2; exit 1; }
w0="$(cpu_ticks "$watch_pid")" p0="$(cpu_ticks "$ping_pid")"
echo "measuring resident memory and CPU time over $seconds s ..."
sleep "$seconds"
w1="$(cpu_ticks "$watch_pid")" p1="$(cpu_ticks "$ping_pid")"
printf '%-26s %10s %10s %16s\n' "" "RSS kB" "peak kB" "CPU ms / ${seconds} s"
printf '%-26s %10s %10s %16s\n' "kvz-watch (metrics on)" "$(rss_kb "$watch_pid")" \
  "$(hwm_kb "$watch_pid")" $(((w1 - w0) * 1000 / tck))
printf '%-26s %10s %10s %16s\n' "ping -i 1" "$(rss_kb "$ping_pid")" "$(hwm_kb "$ping_pid")" \
  $(((p1 - p0) * 1000 / tck))

scrapes=500
s0="$(cpu_ticks "$watch_pid")"
total_us=0
for _ in $(seq "$scrapes"); do
  t="$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/metrics")"
  total_us=$((total_us + $(awk -v t="$t" 'BEGIN { printf "%d", t * 1000000 }')))
done
s1="$(cpu_ticks "$watch_pid")"
size="$(curl -s "http://127.0.0.1:$port/metrics" | wc -c)"
echo
echo "one scrape of /metrics ($size bytes), over $scrapes scrapes:"
echo "  wall time at the client   $((total_us / scrapes)) us"
echo "  kvz-watch CPU time        $(((s1 - s0) * 1000000 / tck / scrapes)) us (including its own echoes meanwhile)"
[ -s "$work/errors" ] && { echo "kvz-watch reported:"; cat "$work/errors"; }
exit 0
