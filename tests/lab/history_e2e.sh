#!/usr/bin/env bash
# The history window as a user opens it: the whole program on a private X server with a
# notification area, in the lab's box layout. Opened from the tray menu with the keyboard, set
# to 10 minutes with the mouse; the box's uplink is cut for 15 s (the box answers throughout:
# the provider's outage); within 3 s of the line coming back the chart shows the cut as a red
# span; the picture saved with "Enregistrer l'image…" through the file dialog shows it too.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in history/;
#   history/history-window.png is the README's docs/kvz-history.png).
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup history trayer
[ -n "${KVZ_LAB_BOX_ADDRESS:-}" ] || { echo "this test needs the lab's box layout (LAB_TOPOLOGY=box)" >&2; exit 1; }
finish() {
  box_uplink up
  drv_cleanup
}
trap finish EXIT

drv_start_x || exit 1
drv_start_tray
drv_start_program "$program" || exit 1
tray="$(wait_window "Orvatel KVZ" 8 64 5)" || { echo "no tray icon in the notification area" >&2; exit 1; }

set_target "$KVZ_LAB_HOST"
wait_colour lime 6 || fail "the status panel did not turn lime ($(colour))"

# ---- opened from the tray menu: the item above the last one -------------------------------
xdotool mousemove --window "$tray" 11 9 click 3
wait_window "Orvatel KVZ" 100 400 3 >/dev/null || { fail "the tray menu did not open"; exit 1; }
xdotool key Up Up Return
history="$(wait_window "Historique de la ligne" 400 4000 5)" ||
  { fail "the history window did not open from the tray menu"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$history")"
note "history window ${WIDTH}x${HEIGHT}"
xdotool mousemove --window "$history" 50 21 click 1 # "10 min", first of the ranges
sleep 1
before="$("$xtool" red "$history")"
[ "$before" = none ] || fail "the chart shows red before any cut ($before)"

# ---- a 15 s cut beyond the box ----------------------------------------------------------------
box_uplink down
wait_colour red 4 || fail "the status panel did not turn red during the cut"
sleep 14
box_uplink up
wait_colour lime 4 || fail "the status panel did not turn lime after the cut"
back="$(now_ms)"
span=none
while [ $(($(now_ms) - back)) -le 3000 ]; do
  span="$("$xtool" red "$history")"
  # Ten minutes over the chart's width: 15 s is over 15 pixels wide on any width it takes.
  [ "$span" != none ] && [ "$(cut -d' ' -f3 <<<"$span")" -ge 15 ] && break
  sleep 0.2
done
note "red span $span, $(($(now_ms) - back)) ms after the line came back"
[ "$span" != none ] && [ "$(cut -d' ' -f3 <<<"$span")" -ge 15 ] ||
  fail "no red span of the cut within 3 s of the line coming back ($span)"
"$xtool" save "$history" "$shots/history-window.png"

# ---- the picture saved through the file dialog ---------------------------------------------
xdotool mousemove --window "$history" $((WIDTH - 60)) 21 click 1 # "Enregistrer l'image…"
dialog="$(wait_window "Enregistrer l'image" 200 4000 5)" || { fail "the file dialog did not open"; exit 1; }
sleep 0.5
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 10 "$drv_work/ligne.png"
xdotool key --window "$dialog" Return
for _ in $(seq 50); do [ -s "$drv_work/ligne.png" ] && break; sleep 0.1; done
if [ -s "$drv_work/ligne.png" ]; then
  cp "$drv_work/ligne.png" "$shots/history-saved.png"
  saved="$("$xtool" red "$drv_work/ligne.png")"
  note "saved picture: red $saved"
  [ "$saved" != none ] || fail "the saved picture does not show the cut"
else
  fail "no picture saved"
fi

kill -0 "$kvz_pid" 2>/dev/null || fail "the program ended"
[ "$failures" -eq 0 ] && echo "history window: all checks passed"
exit $((failures > 0))
