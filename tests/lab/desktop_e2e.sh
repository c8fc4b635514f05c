#!/usr/bin/env bash
# The whole program driven as a person would, on a private X server with a notification area
# (Xvfb and trayer), inside the lab's program namespace (run-in-lab.sh), with xdotool: type the
# lab host's address and apply it, watch the window and the tray icon turn lime, cut the host for
# about 15 s, read the event list and kvz.log, reset the counters, mute, open the help and see the
# monitoring go on, hide and restore the window from the tray menu, then Quit: No, then Yes.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in desktop/).
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup desktop trayer
trap drv_cleanup EXIT

drv_start_x || exit 1
drv_start_tray
drv_start_program "$program" || exit 1

# The tray icon: the program's small window embedded in trayer.
tray="$(wait_window "Orvatel KVZ" 8 64 5)" || { echo "no tray icon in the notification area" >&2; exit 1; }
wait_tray() { # wait_tray COLOUR SECONDS
  local end=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(tray_colour)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
tray_menu() { # tray_menu KEY: opens the tray menu and picks the item with that accelerator
  xdotool mousemove --window "$tray" 11 9 click 3
  wait_window "Orvatel KVZ" 100 400 3 >/dev/null || { fail "the tray menu did not open"; return 1; }
  xdotool key "$1"
  sleep 0.5
}
# cut_and_restore SECONDS WHAT: the tray icon turns red during a cut and lime after it.
cut_and_restore() {
  mode drop
  wait_tray red "$(($1 + 3))" || fail "$2: the tray icon did not turn red during a cut"
  sleep "$1"
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  wait_tray lime 5 || fail "$2: the tray icon did not turn lime after the cut"
}

# ---- the lab host: lime window and tray icon ------------------------------------------------
set_target "$KVZ_LAB_HOST"
wait_colour lime 6 || fail "the status panel did not turn lime ($(colour))"
wait_tray lime 2 || fail "the tray icon did not turn lime ($(tray_colour))"
declare -A zero
for label in "${!counter[@]}"; do zero[$label]="$(glyph "$label")"; done
# The lab's name service does not know the default target: that failed lookup was the first
# outcome, so the change to the lab host was a time-out and its counter shows 1 already. The
# daily counter, of the same size and font, shows what 0 looks like.
zero[Label7]="${zero[Label5]}"
# The window and the notification area above it, for the README.
eval "$(xdotool getwindowgeometry --shell "$win")"
"$xtool" save 0 "$shots/01-running-with-tray.png" $((X - 8)) 0 $((1024 - X + 8)) $((Y + HEIGHT + 8))

# ---- about 15 s away: event list and outage record ------------------------------------------
cut_and_restore 13 "the 15 s cut"
wait_colour lime 3
sleep 1.2
events="$(event_list)"
grep -qE '^Déconnexion ' <<<"$events" || fail "no disconnection line in: $events"
grep -qE '^Reconnexion .* \(00:00:1[3-8]\) Problème internet \?$' <<<"$events" ||
  fail "no internet-problem reconnection line in: $events"
shot 02-event-list-after-outage
records="$(tr -d '\r' <"$drv_work/kvz.log" | grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} 00:00:1[3-8]$')"
[ "$records" = 1 ] || fail "kvz.log: $(cat -A "$drv_work/kvz.log")"

# ---- R.A.Z.: the two counters and the event list, not the totals -----------------------------
click 93 603
sleep 0.5
[ -z "$(event_list)" ] || fail "R.A.Z. left the event list: $(event_list)"
for label in Label3 Label7; do
  [ "$(glyph "$label")" = "${zero[$label]}" ] || fail "R.A.Z. left $label"
done
for label in Label5 Label9; do
  [ "$(glyph "$label")" != "${zero[$label]}" ] || fail "R.A.Z. cleared the total $label"
done
[ "$(colour)" = lime ] || fail "R.A.Z. changed the status ($(colour))"
shot 03-after-reset

# ---- Muet: the box checks ---------------------------------------------------------------------
box_before="$("$xtool" area "$win" 12 596 16 16)"
click 22 604
sleep 0.3
[ "$("$xtool" area "$win" 12 596 16 16)" != "$box_before" ] || fail "Muet did not check"

# ---- the help: monitoring goes on while it is open ---------------------------------------------
click 306 602
help="$(wait_window "Orvatel KVZ" 200 1024 3)" || fail "the help did not open"
echoes="$(responder_echoes)"
cut_and_restore 3 "while the help is open"
[ "$(responder_echoes)" -ge $((echoes + 4)) ] || fail "no echoes while the help was open"
"$xtool" save 0 "$shots/04-help-open.png"
xdotool key Return
sleep 0.5
[ -z "$(find_window "Orvatel KVZ" 200 1024)" ] || fail "Enter did not close the help"

# ---- Masquer and Restaurer from the tray menu ------------------------------------------------
tray_menu m
main_window_visible && fail "Masquer left the window on screen"
cut_and_restore 3 "while hidden"
"$xtool" save 0 "$shots/05-hidden.png"
tray_menu r
sleep 0.5
main_window_visible || fail "Restaurer did not bring the window back"
wait_colour lime 3 || fail "the restored window is not lime ($(colour))"

# ---- Quit: No keeps it running, Yes ends it with one stop line --------------------------------
click 411 603
wait_window "ATTENTION" 50 1024 3 >/dev/null || fail "Quitter asked nothing"
"$xtool" save 0 "$shots/06-quit-question.png"
xdotool key Escape
sleep 1
kill -0 "$kvz_pid" 2>/dev/null || fail "No ended the program"
LC_ALL=C grep -qa $'^Arr\xeat surveillance' "$drv_work/kvz.log" && fail "No wrote a stop line"
click 411 603
wait_window "ATTENTION" 50 1024 3 >/dev/null || fail "Quitter asked nothing the second time"
xdotool key Return
for _ in $(seq 50); do kill -0 "$kvz_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kvz_pid" 2>/dev/null; then
  fail "Yes did not end the program"
else
  wait "$kvz_pid"
  status=$?
  kvz_pid=""
  [ "$status" = 0 ] || fail "the program ended with status $status"
  [ "$(LC_ALL=C grep -ca $'^Arr\xeat surveillance :' "$drv_work/kvz.log")" = 1 ] ||
    fail "not exactly one stop line: $(cat -A "$drv_work/kvz.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$drv_work/kvz.out" >&2
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "driven like a user: every step behaved; screenshots in $shots"
