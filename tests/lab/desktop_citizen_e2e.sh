#!/usr/bin/env bash
# The whole program as a desktop citizen, on a private X server with a notification area
# (Xvfb and trayer) and a session bus of its own, inside the lab's program namespace
# (run-in-lab.sh).
#   desktop_citizen_e2e.sh notifications|autostart|single_instance
# notifications    without a notification service a counted cut says nothing; then a service
#                  (python3-dbusmock's notification template) records every call: a 4 s cut
#                  notifies nothing; a 15 s cut gives exactly one drop notification and one
#                  recovery notification that replaces it
# autostart        the tray menu's "Lancer à l'ouverture de session", clicked with the mouse,
#                  writes $XDG_CONFIG_HOME/autostart/kvz.desktop starting this program; clicked
#                  again, removes it
# single_instance  a second copy in the same folder shows its message, exits with 1 and leaves
#                  kvz.log byte-identical; after kill -9 of the first, a copy starts and runs
# tray_sizes       trays whose icons are 16, 22 and 32 pixels high: the icon the tray shows is,
#                  pixel for pixel, the design drawn at the square the tray gives it, centred
#                  (kvz_icon_images draws the reference by the same rule)
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in citizen/).
set -uo pipefail

scenario="${1:-}"
case "$scenario" in
  notifications | autostart | single_instance | tray_sizes) ;;
  *)
    echo "usage: $0 notifications|autostart|single_instance|tray_sizes" >&2
    exit 2
    ;;
esac

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup citizen trayer dbus-daemon dbus-send
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbusmock' 2>/dev/null ||
  { echo "skipped: python3-dbusmock is not installed" >&2; exit 77; }

tray_pid="" bus_pid="" mock_pid="" other_pid=""
finish() {
  local pid
  for pid in "$other_pid" "$mock_pid" "$tray_pid" "$bus_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  drv_cleanup
}
trap finish EXIT

drv_start_x || exit 1

# The session bus listens on a path socket in the test's folder: the program and the
# notification service meet there and nowhere else.
bus_dir="$drv_work/session"
mkdir -m 700 "$bus_dir"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus_dir/bus"
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$drv_work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$bus_dir/bus" ] && break; sleep 0.1; done
[ -S "$bus_dir/bus" ] || { echo "the session bus did not start" >&2; exit 1; }
# The desktop's own folders, private to the test: the autostart entry and the folder locks.
export XDG_CONFIG_HOME="$drv_work/config" XDG_RUNTIME_DIR="$drv_work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_tray() { # start_tray HEIGHT
  trayer --edge top --align right --widthtype request --height "$1" >/dev/null 2>&1 &
  tray_pid=$!
  sleep 0.5
}
[ "$scenario" = tray_sizes ] || start_tray 22

notify_log="$drv_work/notifications.log"
start_notification_service() {
  /usr/bin/python3 -m dbusmock --template notification_daemon -l "$notify_log" \
    >"$drv_work/dbusmock.out" 2>&1 &
  mock_pid=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
      grep -q 'boolean true' && return 0
    sleep 0.1
  done
  echo "the notification service did not start: $(cat "$drv_work/dbusmock.out")" >&2
  return 1
}
notify_calls() { grep -c ' Notify ' "$notify_log" 2>/dev/null; }

finish_test() {
  if [ "$failures" -ne 0 ]; then
    echo "program output:" >&2
    cat "$drv_work/kvz.out" >&2
    [ -f "$notify_log" ] && { echo "notification calls:" >&2; cat "$notify_log" >&2; }
    echo "$failures check(s) failed; screenshots in $shots" >&2
    exit 1
  fi
  echo "$scenario: every step behaved; screenshots in $shots"
  exit 0
}

# ---- notifications ----------------------------------------------------------------------------
if [ "$scenario" = notifications ]; then
  drv_start_program "$program" || exit 1
  set_target "$KVZ_LAB_HOST"
  wait_colour lime 6 || fail "the status panel did not turn lime ($(colour))"

  # No notification service on the bus yet: a 12 s cut is shown and counted, and the program
  # says nothing about the notifications that found no one.
  mode drop
  wait_colour red 5 || fail "the cut without a service: no red"
  sleep 12
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  wait_colour lime 5 || fail "the cut without a service: no lime after it"
  kill -0 "$kvz_pid" 2>/dev/null || fail "the program ended without a notification service"
  grep -iE 'dbus|notif' "$drv_work/kvz.out" && fail "the program spoke of the missing service"
  start_notification_service || exit 1

  # A 4 s cut is a time-out: nothing reaches the desktop.
  mode drop
  wait_colour red 5 || fail "the 4 s cut: no red"
  sleep 4
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  wait_colour lime 5 || fail "the 4 s cut: no lime after it"
  sleep 1.5
  [ "$(notify_calls)" = 0 ] || fail "the 4 s cut was notified: $(cat "$notify_log")"

  # A 15 s cut counts: one notification once it passes 10 s, one at recovery in its place.
  mode drop
  wait_colour red 5 || fail "the 15 s cut: no red"
  sleep 8
  [ "$(notify_calls)" = 0 ] || fail "a drop was notified before it passed 10 s"
  sleep 7
  [ "$(notify_calls)" = 1 ] || fail "no single drop notification during the cut"
  "$xtool" save 0 "$shots/notifications-during-cut.png"
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  wait_colour lime 5 || fail "the 15 s cut: no lime after it"
  sleep 1.5
  mapfile -t calls < <(grep ' Notify ' "$notify_log")
  if [ "${#calls[@]}" != 2 ]; then
    fail "not exactly two notifications for the 15 s cut"
  else
    # Notify "KVZ" replaces_id "kvz" summary body [] {hints} -1; the mock numbers from 1.
    [[ "${calls[0]}" =~ \ Notify\ \"KVZ\"\ 0\ \"kvz\"\ \"Déconnexion\"\ \"Déconnexion\ [0-9/]{10}\ [0-9:]{8}\" ]] ||
      fail "the drop notification: ${calls[0]}"
    [[ "${calls[1]}" =~ \ Notify\ \"KVZ\"\ 1\ \"kvz\"\ \"Reconnexion\"\ \"Reconnexion\ [0-9/]{10}\ [0-9:]{8}\ \(00:00:1[4-8]\)\ Problème\ internet\ \?\" ]] ||
      fail "the recovery notification does not replace the drop's (id 1): ${calls[1]}"
  fi
  events="$(event_list)"
  grep -qE '^Reconnexion .* Problème internet \?$' <<<"$events" || fail "event list: $events"
  finish_test
fi

# ---- autostart --------------------------------------------------------------------------------
entry="$XDG_CONFIG_HOME/autostart/kvz.desktop"
if [ "$scenario" = autostart ]; then
  drv_start_program "$program" || exit 1
  tray="$(wait_window "Orvatel KVZ" 8 64 5)" || { echo "no tray icon" >&2; exit 1; }
  # Opens the tray menu with the right button and clicks its last item with the left one.
  click_last_menu_item() {
    # shellcheck disable=SC2034 # all of them set by xdotool's --shell output
    local menu WIDTH HEIGHT X Y SCREEN WINDOW
    xdotool mousemove --window "$tray" 11 9 click 3
    menu="$(wait_window "Orvatel KVZ" 100 400 3)" || { fail "the tray menu did not open"; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    "$xtool" save "$menu" "$shots/autostart-menu-$1.png"
    xdotool mousemove --window "$menu" 30 $((HEIGHT - 10))
    sleep 0.3
    xdotool click 1
    sleep 0.7
  }
  [ -e "$entry" ] && fail "an autostart entry before the test"
  click_last_menu_item before
  if [ -f "$entry" ]; then
    exec_line="$(grep '^Exec=' "$entry")"
    [ "$exec_line" = "Exec=$program" ] || fail "the entry starts '$exec_line', not $program"
    grep -qx 'Type=Application' "$entry" || fail "the entry is not an application: $(cat "$entry")"
    if command -v desktop-file-validate >/dev/null; then
      desktop-file-validate "$entry" || fail "the autostart entry is not a valid desktop entry"
    fi
  else
    fail "checking the item wrote no $entry"
  fi
  click_last_menu_item checked
  [ -e "$entry" ] && fail "unchecking the item left $entry"
  [ -d "$XDG_CONFIG_HOME/autostart" ] || fail "the autostart folder itself was removed"
  kill -0 "$kvz_pid" 2>/dev/null || fail "the program ended"
  finish_test
fi

# ---- tray_sizes -------------------------------------------------------------------------------
if [ "$scenario" = tray_sizes ]; then
  icon_images="${KVZ_ICON_IMAGES:-$(dirname "$program")/kvz_icon_images}"
  [ -x "$icon_images" ] || { echo "missing $icon_images" >&2; exit 1; }
  # trayer gives its icons the panel's height less 2 pixels and the width they ask for, at least
  # 22: square icons of 16 and 22 pixels, and a 22 x 32 slot on a 34-pixel panel.
  for size in 16 22 32; do
    start_tray $((size + 2))
    drv_start_program "$program" || exit 1
    set_target "$KVZ_LAB_HOST"
    wait_colour lime 6 || fail "$size px tray: the status panel did not turn lime ($(colour))"
    icon=""
    for _ in $(seq 50); do
      for w in $(xdotool search --pid "$kvz_pid" 2>/dev/null); do
        [ "$("$xtool" parent "$w" 2>/dev/null)" = embedded ] && icon="$w"
      done
      [ -n "$icon" ] && break
      sleep 0.1
    done
    if [ -z "$icon" ]; then
      fail "$size px: no icon in the tray"
    else
      eval "$(xdotool getwindowgeometry --shell "$icon")"
      # The tray gives the icon a window of its own shape (trayer: the panel's height less a
      # margin, at least 22 wide); the design fills the square of its shorter side, centred.
      side=$((WIDTH < HEIGHT ? WIDTH : HEIGHT))
      [ "$HEIGHT" = "$size" ] || fail "$size px tray: the tray gave the icon ${WIDTH}x$HEIGHT"
      QT_QPA_PLATFORM=offscreen "$icon_images" --colour lime "$drv_work/expected" "$side" || exit 1
      # Saved the way the reference was, as an RGB32 PNG.
      "$xtool" save "$icon" "$shots/tray-$size.png" $(((WIDTH - side) / 2)) $(((HEIGHT - side) / 2)) \
        "$side" "$side"
      cmp -s "$shots/tray-$size.png" "$drv_work/expected/${side}x$side/apps/kvz.png" ||
        fail "$size px tray: the icon is not the design drawn at $side pixels"
    fi
    kill -KILL "$kvz_pid" 2>/dev/null
    wait "$kvz_pid" 2>/dev/null
    kvz_pid=""
    kill -TERM "$tray_pid" 2>/dev/null
    wait "$tray_pid" 2>/dev/null
    tray_pid=""
  done
  finish_test
fi

# ---- single_instance --------------------------------------------------------------------------
drv_start_program "$program" || exit 1
first_pid="$kvz_pid"
sleep 1.5
cp "$drv_work/kvz.log" "$drv_work/kvz.log.before"
# The second copy, started from the same folder as the desktop would.
(cd "$drv_work" && LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 QT_QPA_PLATFORM=xcb exec "$program") \
  >"$drv_work/second.out" 2>&1 &
other_pid=$!
box="$(wait_window "Orvatel KVZ" 150 1024 10)" || fail "the second copy showed no message"
[ -n "$box" ] && "$xtool" save "$box" "$shots/second-copy-message.png"
kill -0 "$other_pid" 2>/dev/null || fail "the second copy ended before its message was read"
xdotool key --window "$box" Return 2>/dev/null || xdotool key Return
for _ in $(seq 50); do kill -0 "$other_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$other_pid" 2>/dev/null; then
  fail "the second copy did not end"
else
  wait "$other_pid"
  status=$?
  other_pid=""
  [ "$status" = 75 ] || fail "the second copy ended with $status, not 75"
fi
grep -q "KVZ surveille déjà la ligne depuis ce dossier" "$drv_work/second.out" ||
  fail "the second copy's message: $(cat "$drv_work/second.out")"
grep -qF "$(cd "$drv_work" && pwd -P)" "$drv_work/second.out" || fail "the message names no folder"
cmp -s "$drv_work/kvz.log" "$drv_work/kvz.log.before" || fail "the second copy changed kvz.log"
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended"

# kill -9: no stop line, no cleanup; the next copy starts all the same.
kill -KILL "$first_pid"
wait "$first_pid" 2>/dev/null
kvz_pid=""
for _ in $(seq 50); do main_window_visible || break; sleep 0.1; done
lines_before="$(log_lines)"
drv_start_program "$program" || fail "no window after the first copy was killed"
sleep 2
kill -0 "$kvz_pid" 2>/dev/null || fail "the copy started after kill -9 did not keep running"
[ "$(log_lines)" = $((lines_before + 1)) ] || fail "the new copy wrote no start line"
finish_test
