#!/usr/bin/env bash
# footprint.sh [SECONDS]: what monitoring costs, run by hand (needs root, about a minute and a
# half). In the network lab, on a private X server with a notification area, three programs
# watch the lab's host side by side for SECONDS (default 60):
#   - kvz, watching KVZ_FOOTPRINT_TARGET (default: the lab's name that answers at once, looked
#     up every second as the program does for any name; the lab's address skips the lookups);
#   - kvz_tray_floor, the least a Qt widget program with a tray icon redrawn each second costs;
#   - iputils ping -i 1, the least one echo a second costs.
# Prints the resident memory and the CPU time (clock ticks of user + system time, and the
# scheduler's nanosecond count) of each, and the ratios against the aims: CPU at most 1.5 times
# the floor's plus ping's, resident memory at most 1.2 times the floor's.
# KVZ_BUILD_DIR (default: build) holds kvz, kvz_tray_floor and the lab helpers.
# KVZ_FOOTPRINT_MAPS=N also prints the N files (and the heap, the stacks, the anonymous memory)
# that take most of kvz's and the floor's resident memory, to see where the difference lies.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export KVZ_BUILD_DIR="${KVZ_BUILD_DIR:-$root/build}"

if [ "${1:-}" != --inside-lab ]; then
  for f in kvz kvz_tray_floor kvz_e2e_x_tool; do
    [ -x "$KVZ_BUILD_DIR/$f" ] || { echo "missing $KVZ_BUILD_DIR/$f: build first" >&2; exit 1; }
  done
  command -v trayer >/dev/null || { echo "trayer is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  exec "$root/tests/lab/run-in-lab.sh" "$0" --inside-lab "${1:-60}"
fi
seconds="$2"
case "$seconds" in '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;; esac

# shellcheck disable=SC2034 # read by program_driver.sh
xtool="$KVZ_BUILD_DIR/kvz_e2e_x_tool"
# shellcheck source=../tests/lab/program_driver.sh
source "$root/tests/lab/program_driver.sh"
floor_pid="" ping_pid="" tray_pid=""
finish() {
  local pid
  for pid in "$floor_pid" "$ping_pid" "$tray_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  drv_cleanup
}
trap finish EXIT

target="${KVZ_FOOTPRINT_TARGET:-$KVZ_LAB_NAME_FAST}"
drv_start_x || exit 1
trayer --edge top --align right --widthtype request >/dev/null 2>&1 &
tray_pid=$!
drv_start_program "$KVZ_BUILD_DIR/kvz" || exit 1
set_target "$target"
wait_colour lime 6 || { echo "the program never reached $target" >&2; exit 1; }
# The floor runs under the French settings kvz runs under (program_driver.sh): the locale's
# files are mapped by any program a French user runs, and are no cost of kvz's.
# KVZ_FOOTPRINT_FLOOR_LOCALE= (empty) leaves the floor in this shell's locale.
floor_locale="${KVZ_FOOTPRINT_FLOOR_LOCALE-fr_FR.UTF-8}"
if [ -n "$floor_locale" ]; then
  LC_ALL="$floor_locale" LANG="$floor_locale" QT_QPA_PLATFORM=xcb "$KVZ_BUILD_DIR/kvz_tray_floor" \
    >/dev/null 2>&1 &
else
  QT_QPA_PLATFORM=xcb "$KVZ_BUILD_DIR/kvz_tray_floor" >/dev/null 2>&1 &
fi
floor_pid=$!
ping -n -q -i 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 &
ping_pid=$!

# /proc/PID/stat fields 14 and 15: user and system time in clock ticks; the first field of
# /proc/PID/schedstat: time spent on a CPU in nanoseconds (finer than a tick).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }

# Let start-up work (fonts, the first lookups) end before counting.
sleep 5
declare -A t0 n0 t1 n1 rss
names=(kvz floor ping)
declare -A pid=([kvz]="$kvz_pid" [floor]="$floor_pid" [ping]="$ping_pid")
for p in "${names[@]}"; do t0[$p]="$(ticks "${pid[$p]}")" n0[$p]="$(cpu_ns "${pid[$p]}")"; done
echo "watching $target (kvz) and $KVZ_LAB_HOST (ping) for $seconds s ..."
sleep "$seconds"
for p in "${names[@]}"; do
  kill -0 "${pid[$p]}" 2>/dev/null || { echo "$p ended during the measurement" >&2; exit 1; }
  t1[$p]="$(ticks "${pid[$p]}")" n1[$p]="$(cpu_ns "${pid[$p]}")" rss[$p]="$(rss_kb "${pid[$p]}")"
done
[ "$(colour)" = lime ] || echo "warning: the program's status is $(colour), not lime, at the end" >&2

printf '%-34s %10s %10s %12s\n' "over $seconds s" "RSS kB" "CPU ticks" "CPU ms"
label=([0]="kvz (one lookup and echo a second)" [1]="floor: Qt window + tray, 1 s redraw"
  [2]="ping -i 1")
for i in "${!names[@]}"; do
  p="${names[i]}"
  printf '%-34s %10d %10d %12.1f\n' "${label[i]}" "${rss[$p]}" $((t1[$p] - t0[$p])) \
    "$(awk -v a="${n0[$p]}" -v b="${n1[$p]}" 'BEGIN { print (b - a) / 1e6 }')"
done
awk \
  -v k="$((n1[kvz] - n0[kvz]))" -v f="$((n1[floor] - n0[floor]))" -v g="$((n1[ping] - n0[ping]))" \
  -v kr="${rss[kvz]}" -v fr="${rss[floor]}" 'BEGIN {
  cpu = k / (f + g); mem = kr / fr
  printf "CPU: kvz / (floor + ping) = %.2f (aim at most 1.5: %s)\n", cpu, (cpu <= 1.5 ? "met" : "NOT met")
  printf "RSS: kvz / floor = %.2f (aim at most 1.2: %s)\n", mem, (mem <= 1.2 ? "met" : "NOT met")
}'

# Resident kB by mapped file ([heap], [stack] and anonymous memory by those names), largest first.
rss_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]") }
       $1 == "Rss:" { kb[name] += $2 }
       END { for (n in kb) printf "%8d %s\n", kb[n], n }' "/proc/$1/smaps" | sort -rn | awk -v n="$2" 'NR <= n'
}
if [ -n "${KVZ_FOOTPRINT_MAPS:-}" ]; then
  for p in kvz floor; do
    echo "$p: resident kB by mapping"
    rss_by_mapping "${pid[$p]}" "$KVZ_FOOTPRINT_MAPS"
  done
fi
