#!/usr/bin/env bash
# outage_bench.sh: the whole program against the lab's 20 ms host, run by hand (needs root, about
# five minutes). Prints:
#  - resident memory and CPU time of the program over 60 s of monitoring, beside kvz_tray_floor
#    (a bare Qt widget program with a tray icon and a 1 s timer) measured the same way;
#  - for ten cuts of 12 to 20 s: the delay from the cut to the red status (the moment the
#    "Déconnexion " line is written) and from the restore to the lime status (the "Reconnexion "
#    line), median and maximum; and the error of each outage length recorded in kvz.log against
#    the real cut, with its bias.
# The status is read from the screen about every 0.1 s, which bounds the delays' resolution.
# KVZ_BUILD_DIR (default: build) holds kvz, kvz_tray_floor and the lab helpers.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export KVZ_BUILD_DIR="${KVZ_BUILD_DIR:-$root/build}"

if [ "${1:-}" != --inside-lab ]; then
  for f in kvz kvz_tray_floor kvz_e2e_x_tool; do
    [ -x "$KVZ_BUILD_DIR/$f" ] || { echo "missing $KVZ_BUILD_DIR/$f: build first" >&2; exit 1; }
  done
  exec "$root/tests/lab/run-in-lab.sh" "$0" --inside-lab
fi

xtool="$KVZ_BUILD_DIR/kvz_e2e_x_tool"
shots="$(mktemp -d /tmp/kvz-bench-shots.XXXXXX)"
# shellcheck source=../tests/lab/program_driver.sh
source "$root/tests/lab/program_driver.sh"
floor_pid="" tray_pid=""
finish() {
  [ -n "$floor_pid" ] && kill -KILL "$floor_pid" 2>/dev/null
  [ -n "$tray_pid" ] && kill -KILL "$tray_pid" 2>/dev/null
  drv_cleanup
  rm -rf -- "$shots"
}
trap finish EXIT
drv_start_x || exit 1
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype request >/dev/null 2>&1 &
  tray_pid=$!
fi
drv_start_program "$KVZ_BUILD_DIR/kvz" || exit 1
set_target "$KVZ_LAB_HOST"
wait_colour lime 6 || { echo "the program never reached the lab host" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$KVZ_BUILD_DIR/kvz_tray_floor" >/dev/null 2>&1 &
floor_pid=$!

# ---- resources over 60 s --------------------------------------------------------------------
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status"; }
sleep 5
tck="$(getconf CLK_TCK)"
k0="$(cpu_ticks "$kvz_pid")" f0="$(cpu_ticks "$floor_pid")"
echo "measuring resident memory and CPU time over 60 s ..."
sleep 60
k1="$(cpu_ticks "$kvz_pid")" f1="$(cpu_ticks "$floor_pid")"
printf '%-28s %10s %10s %14s\n' "" "RSS kB" "peak kB" "CPU ms / 60 s"
printf '%-28s %10s %10s %14s\n' "kvz (monitoring, 1 echo/s)" "$(rss_kb "$kvz_pid")" \
  "$(hwm_kb "$kvz_pid")" $(((k1 - k0) * 1000 / tck))
printf '%-28s %10s %10s %14s\n' "floor: Qt tray + 1 s timer" "$(rss_kb "$floor_pid")" \
  "$(hwm_kb "$floor_pid")" $(((f1 - f0) * 1000 / tck))
kill -TERM "$floor_pid" 2>/dev/null
wait "$floor_pid" 2>/dev/null
floor_pid=""

# ---- ten cuts -------------------------------------------------------------------------------
lengths=(12 17 14 20 13 19 15 16 18 12)
detect=() recover=() real=()
echo
echo "cut  real ms  red after ms  lime after ms"
for i in "${!lengths[@]}"; do
  wait_colour lime 5 || { echo "not connected before cut $((i + 1))" >&2; exit 1; }
  sleep 2.$((RANDOM % 10))
  mode drop
  t_cut="$(now_ms)"
  wait_colour red 6 && detect+=($(($(now_ms) - t_cut))) || detect+=(-1)
  sleep_ms=$((t_cut + lengths[i] * 1000 - $(now_ms)))
  [ "$sleep_ms" -gt 0 ] && sleep "$(awk -v m="$sleep_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  t_restore="$(now_ms)"
  real+=($((t_restore - t_cut)))
  wait_colour lime 6 && recover+=($(($(now_ms) - t_restore))) || recover+=(-1)
  printf '%3d  %7d  %12d  %13d\n' $((i + 1)) "${real[i]}" "${detect[i]}" "${recover[i]}"
done
sleep 1.5

summary() { # summary NAME VALUES...: median and maximum
  local name="$1"
  shift
  printf '%s\n' "$@" | sort -n | awk -v n="$name" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%-34s median %6.0f ms   max %6d ms\n", n, m, v[NR] }'
}
echo
summary "cut -> Déconnexion (red status)" "${detect[@]}"
summary "restore -> Reconnexion (lime)" "${recover[@]}"

# ---- recorded lengths against the real cuts -------------------------------------------------
mapfile -t records < <(tr -d '\r' <"$drv_work/kvz.log" | LC_ALL=C grep -aE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} [0-9:]{8}$')
echo
echo "outage records in kvz.log: ${#records[@]} (expected ${#lengths[@]})"
errors=()
for i in "${!records[@]}"; do
  [ "$i" -lt "${#real[@]}" ] || break
  IFS=': ' read -r _ _ _ _ _ _ h m s <<<"$(sed 's#/# #g' <<<"${records[i]}")"
  recorded_ms=$(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000))
  errors+=($((recorded_ms - real[i])))
done
if [ "${#errors[@]}" -gt 0 ]; then
  printf '%s\n' "${errors[@]}" | awk '{ s += $1; a = $1 < 0 ? -$1 : $1; if (a > m) m = a; e = e " " $1 }
    END { printf "recorded length - real cut, ms:%s\nbias (mean error) %.0f ms, largest error %d ms; aim: every length within 2000 ms: %s\n",
      e, s / NR, m, (m <= 2000 ? "met" : "NOT met") }'
fi
awk -v d="$(printf '%s\n' "${detect[@]}" | sort -n | tail -n 1)" 'BEGIN {
  printf "aim: detection within 2000 ms of the cut: %s\n", (d >= 0 && d <= 2000 ? "met" : "NOT met") }'
