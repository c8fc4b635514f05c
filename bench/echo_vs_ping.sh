#!/usr/bin/env bash
# echo_vs_ping.sh: on the lab's 20 ms path, 200 echoes through the echo engine (kvz_echo_bench)
# and 200 through iputils ping, interleaved (both every 250 ms, half a period apart); prints the
# median and 99th percentile round trip of each, their difference, how far our readings stray
# from ping's median, and the CPU time per echo of each. Prints figures; it is not a test.
# Needs root. KVZ_BUILD_DIR (default: build) holds kvz_echo_bench and the lab helpers.
# Takes about a minute.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export KVZ_BUILD_DIR="${KVZ_BUILD_DIR:-$root/build}"
count="${ECHO_COUNT:-200}"
interval_ms=250
# shellcheck source=../tests/lab/lab.sh
source "$root/tests/lab/lab.sh"
lab_require
bench="$KVZ_BUILD_DIR/kvz_echo_bench"
[ -x "$bench" ] || { echo "missing $bench: build the project first" >&2; exit 1; }
trap lab_down EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
lab_up && lab_check || { echo "the lab is not usable" >&2; exit 1; }
out="$LAB_DIR/bench"
mkdir -p "$out"

echo "$count echoes each, one every $interval_ms ms, interleaved, to $LAB_HOST_ADDR (${LAB_REPLY_DELAY_MS} ms responder)"
# Each runs under its own shell, whose `times` gives the CPU time of the whole child process.
lab_exec_prog bash -c "ping -n -i 0.$interval_ms -c $count -W 1 $LAB_HOST_ADDR >'$out/ping.txt' 2>&1; times >'$out/ping.cpu'" &
ping_pid=$!
sleep "0.$((interval_ms / 2))"
lab_exec_prog bash -c "'$bench' --host $LAB_HOST_ADDR --count $count --interval-ms $interval_ms --timeout 1000 >'$out/ours.txt'; times >'$out/ours.cpu'" &
ours_pid=$!
wait "$ping_pid" "$ours_pid"

# Round trips in ms, one a line; lost echoes are counted apart.
sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' "$out/ping.txt" >"$out/ping.rtt"
awk '$1 == "echo" && $3 > 0 { print $4 }' "$out/ours.txt" >"$out/ours.rtt"
ping_lost=$((count - $(wc -l <"$out/ping.rtt")))
ours_lost=$((count - $(wc -l <"$out/ours.rtt")))

stats() {  # stats FILE: "median p99 min max"
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - - -"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    i = int(NR * 0.99); if (i < NR * 0.99) i++; if (i < 1) i = 1
    printf "%.3f %.3f %.3f %.3f\n", m, v[i], v[1], v[NR] }'
}
# CPU time of the child process: the second line of `times`, user and system, as 0m0.012s.
cpu_ms() {
  awk 'NR == 2 { n = split($0, t, " "); s = 0
    for (k = 1; k <= n; k++) { split(t[k], p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.3f\n", s * 1000 }' "$1"
}
read -r ours_med ours_p99 ours_min ours_max < <(stats "$out/ours.rtt")
read -r ping_med ping_p99 ping_min ping_max < <(stats "$out/ping.rtt")
ours_cpu="$(cpu_ms "$out/ours.cpu")"
ping_cpu="$(cpu_ms "$out/ping.cpu")"
ours_loop_cpu="$(awk '$1 == "cpu_us_loop" { printf "%.3f", $2 / 1000 }' "$out/ours.txt")"

printf '\n%-26s %8s %8s %8s %8s %6s %14s\n' "" median p99 min max lost "CPU ms/echo"
printf '%-26s %8s %8s %8s %8s %6s %14s\n' "TICMP (whole ms)" "$ours_med" "$ours_p99" "$ours_min" \
  "$ours_max" "$ours_lost" "$(awk -v c="$ours_cpu" -v n="$count" 'BEGIN { printf "%.3f", c / n }')"
printf '%-26s %8s %8s %8s %8s %6s %14s\n' "iputils ping" "$ping_med" "$ping_p99" "$ping_min" \
  "$ping_max" "$ping_lost" "$(awk -v c="$ping_cpu" -v n="$count" 'BEGIN { printf "%.3f", c / n }')"
awk -v om="$ours_med" -v pm="$ping_med" -v op="$ours_p99" -v pp="$ping_p99" 'BEGIN {
  printf "%-26s %8.3f %8.3f\n", "difference (ours - ping)", om - pm, op - pp }'
echo "CPU: ours ${ours_cpu} ms for the whole process (${ours_loop_cpu} ms in the echo loop), ping ${ping_cpu} ms for the whole process"
stray="$(awk -v pm="$ping_med" '{ d = $1 - pm; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.3f", m }' "$out/ours.rtt")"
echo "largest distance of one of our readings from ping's median: $stray ms"
far() { awk -v pm="$ping_med" '{ d = $1 - pm; if (d < 0) d = -d; if (d > 2) n++ } END { print n + 0 }' "$1"; }
echo "readings more than 2 ms from ping's median: ours $(far "$out/ours.rtt"), ping's $(far "$out/ping.rtt") (a busy machine delays both)"
awk -v om="$ours_med" -v pm="$ping_med" -v s="$stray" -v lost="$ours_lost" 'BEGIN {
  d = om - pm; if (d < 0) d = -d
  printf "aim: our median within 1 ms of ping median: %s; every reading within 2 ms of it: %s; lost: %d\n",
    (d <= 1 ? "met" : "NOT met"), (s <= 2 && lost == 0 ? "met" : "NOT met"), lost }'
