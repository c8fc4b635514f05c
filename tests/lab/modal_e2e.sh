#!/usr/bin/env bash
# Monitoring never pauses behind a box or dialog, wherever it was opened from. The whole program
# on a private X server with a notification area (Xvfb and trayer), inside the lab's program
# namespace (run-in-lab.sh), watching the lab host's dotted address, whose echo runs inside the
# tick and blocks it for up to a second while the host does not answer:
#  - the help, opened by a click that lands while an echo blocks (during a cut);
#  - the error box of an outage record that cannot be written (kvz.log replaced by a directory
#    during a cut), opened inside the tick that ends the outage.
# Behind each, the status panel and the tray icon keep changing colour as the host stops and
# starts answering; once the box is closed and the log is back, the next outage gives exactly
# one record.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in modal/).
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup modal trayer
trap drv_cleanup EXIT

drv_start_x || exit 1
drv_start_tray
drv_start_program "$program" || exit 1

tray="$(wait_window "Orvatel KVZ" 8 64 5)" || { echo "no tray icon in the notification area" >&2; exit 1; }
# both COLOUR SECONDS: the status panel and the tray icon both show COLOUR within SECONDS.
both() {
  local end=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(colour)" = "$1" ] && [ "$(tray_colour)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# A box or dialog of the program: captioned with its title, wider than the tray icon and taller
# than a tooltip (which may carry the same caption).
find_box() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --name '^Orvatel KVZ$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -ge 100 ] && [ "$HEIGHT" -ge 60 ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# wait_box SECONDS: waits for a box and moves it to the screen's top left corner, so that it
# hides neither the status panel nor the tray icon.
wait_box() {
  local box end=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    if box="$(find_box)"; then
      xdotool windowmove "$box" 0 0
      sleep 0.3
      echo "$box"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# behind WHAT: with a box open, the host stops answering (red), then answers again (lime), in
# less than 10 s, so no record is due.
behind() {
  mode drop
  both red 4 || fail "$1: the status did not turn red behind it (panel $(colour), tray $(tray_colour))"
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  both lime 4 || fail "$1: the status did not turn lime behind it (panel $(colour), tray $(tray_colour))"
}
records() { tr -d '\r' <"$drv_work/kvz.log" 2>/dev/null | grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} 00:00:1[1-9]$'; }

set_target "$KVZ_LAB_HOST"
both lime 6 || fail "the status did not turn lime ($(colour), tray $(tray_colour))"

# ---- the help, clicked while an echo blocks ---------------------------------------------------
mode drop
both red 4 || fail "the cut did not turn the status red"
sleep 0.5 # each tick now blocks for a second in its echo
click 306 602
xdotool mousemove 5 5
help="$(wait_box 4)" || fail "the help did not open"
"$xtool" save 0 "$shots/01-help-opened-during-a-cut.png"
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
both lime 4 || fail "help: the status did not turn lime behind it after the cut"
behind "the help"
"$xtool" save 0 "$shots/02-help-open-status-lime.png"
[ -n "$help" ] && { "$xtool" close "$help" || fail "could not close the help"; }
sleep 0.5
[ -z "$(find_box)" ] || fail "the help did not close"
[ "$(records)" = 0 ] || fail "a record for a cut under 10 s: $(cat -A "$drv_work/kvz.log")"

# ---- the error box of a record that cannot be written -----------------------------------------
mode drop
both red 4 || fail "the second cut did not turn the status red"
rm -f "$drv_work/kvz.log" && mkdir "$drv_work/kvz.log"
sleep 12
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
box="$(wait_box 4)" || fail "no error box for the record that could not be written"
"$xtool" save 0 "$shots/03-error-box.png"
both lime 4 || fail "error box: the status is not lime behind it"
behind "the error box"
behind "the error box, again"
[ -n "$box" ] && { "$xtool" close "$box" || fail "could not close the error box"; }
sleep 0.5
[ -z "$(find_box)" ] || fail "a box is still open: $(cat "$drv_work/kvz.out")"

# ---- the log back: the next outage is recorded once -------------------------------------------
rmdir "$drv_work/kvz.log"
mode drop
both red 4 || fail "the third cut did not turn the status red"
sleep 12
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
both lime 4 || fail "the status did not turn lime after the third cut"
sleep 1.5
[ "$(records)" = 1 ] || fail "not exactly one record in kvz.log: $(cat -A "$drv_work/kvz.log")"
[ -z "$(find_box)" ] || fail "a box opened for the record that could be written"
shot 04-after-the-log-came-back

if drv_stop_program; then
  status=$drv_exit_status
  [ "$status" = 0 ] || fail "the program ended with status $status"
fi

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$drv_work/kvz.out" >&2
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "boxes and dialogs opened inside ticks: monitoring went on behind them; screenshots in $shots"
