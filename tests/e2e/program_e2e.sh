#!/usr/bin/env bash
# The real program on a real X server with a notification area, as a user runs it.
#   program_e2e.sh SCENARIO KVZ X_TOOL SCREENSHOT_DIR
# SCENARIO: wm_close   the window manager closes the window (WM_DELETE_WINDOW)
#           sigterm    the session sends SIGTERM
#           late_tray  the tray starts after the program; the icon must still appear, and
#                      again after the tray restarts
#           icmp_rights  an ordinary user without ICMP rights: a final error box, the rights
#                      hint on standard error, exit code 1, no log line
#           readonly_log  an ordinary user whose kvz.log is read-only: an error box at start and
#                      no start line, the window still comes; SIGTERM's stop line fails, is
#                      reported and the program runs on; once writable, SIGTERM stops it
# The other scenarios check the caption, the tray icon, save a screenshot, and check that
# kvz.log holds the start line and exactly one stop line, byte for byte (Windows-1252, CR LF).
# The whole test runs in a network namespace of its own with only loopback, so the program's
# lookups and echoes cannot leave the machine. Needs root for the namespace (else skipped).
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 wm_close|sigterm|late_tray|icmp_rights|readonly_log KVZ X_TOOL SCREENSHOT_DIR" >&2
  exit 2
fi
if [ -z "${KVZ_E2E_IN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root to make a network namespace"
    exit 77
  fi
  export KVZ_E2E_IN_NAMESPACE=1
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' program_e2e "$0" "$@"
fi

scenario="$1" kvz="$2" xtool="$3" shots="$4"
work="$(mktemp -d /tmp/kvz-e2e-ui.XXXXXX)"
xvfb_pid="" trayer_pid="" kvz_pid=""

cleanup() {
  local pid
  for pid in "$kvz_pid" "$trayer_pid"; do
    if [ -n "$pid" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  # TERM, so the X server removes its lock file and socket.
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$kvz_pid" ] && command -v gdb >/dev/null && kill -0 "$kvz_pid" 2>/dev/null; then
    gdb -p "$kvz_pid" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^#' | head -60 >&2 || true
  fi
  [ -f "$work/kvz.out" ] && sed 's/^/kvz: /' "$work/kvz.out" >&2
  [ -f "$work/kvz.log" ] && od -c "$work/kvz.log" >&2
  exit 1
}

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tenths="$1"
  shift
  for _ in $(seq "$tenths"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# shellcheck source=x_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"

start_x() {
  local n
  for n in $(seq 150 199); do
    x_display_held "$n" && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    wait_for 100 xdotool getdisplaygeometry && return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "no X server"
}

start_tray() {
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  wait_for 100 xdotool search --classname '^panel$' || fail "the tray did not start"
}

# The program's window that a tray has embedded (its icon), or nothing.
embedded_icon() {
  local w
  for w in $(xdotool search --pid "$kvz_pid" 2>/dev/null); do
    [ "$("$xtool" parent "$w" 2>/dev/null)" = embedded ] && { echo "$w"; return 0; }
  done
  return 1
}

# The background pixel of the program's tray icon: the design fills the square of the tray
# slot's shorter side, centred, inside a frame of max(1, side / 16) pixels.
icon_background() {
  local icon ix iy iw ih side
  icon="$(embedded_icon)" || return 1
  eval "$(xwininfo -id "$icon" | sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/ix=\1/p;
    s/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/iy=\1/p; s/^ *Width: *\([0-9]*\)$/iw=\1/p;
    s/^ *Height: *\([0-9]*\)$/ih=\1/p')"
  side=$((iw < ih ? iw : ih))
  "$xtool" pixel 0 "$((ix + (iw - side) / 2 + side / 2 - 1))" \
    "$((iy + (ih - side) / 2 + (side < 32 ? 1 : side / 16)))"
}
icon_is_red() { [ "$(icon_background)" = "255 0 0" ]; }

start_x
[ "$scenario" = late_tray ] || start_tray

find_box() { xdotool search --onlyvisible --name '^Orvatel KVZ$' | head -n 1 | grep .; }
find_window() { xdotool search --onlyvisible --name '^K\.V\.Z\. V4 ' | head -n 1 | grep .; }
ended() { ! kill -0 "$kvz_pid" 2>/dev/null; }

if [ "$scenario" = readonly_log ]; then
  # Ping sockets for every group in this namespace, so an ordinary user can probe.
  echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
  chmod 0777 "$work"
  : >"$work/kvz.log"
  chmod 0444 "$work/kvz.log"
  (cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
    LANGUAGE= QT_QPA_PLATFORM=xcb HOME="$work" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$kvz") >"$work/kvz.out" 2>&1 &
  kvz_pid=$!
  wait_for 150 find_box || fail "no error box at start"
  mkdir -p "$shots"
  "$xtool" save 0 "$shots/e2e_${scenario}_start.png" || fail "no screenshot"
  find_window && fail "the window came before the start error was acknowledged"
  # Monitoring runs while the box is open: the first ticks find no answer and turn the icon red.
  wait_for 80 icon_is_red || fail "the tray icon did not turn red while the start error box was open"
  "$xtool" close "$(find_box)" || fail "could not close the error box"
  wait_for 100 find_window || fail "the window did not come after the start error"
  [ ! -s "$work/kvz.log" ] || fail "a start line was written to a read-only log"

  # The stop line cannot be written: the error is shown and the program keeps running.
  kill -TERM "$kvz_pid"
  wait_for 100 find_box || fail "no error box for the failed stop line"
  "$xtool" save 0 "$shots/e2e_${scenario}_stop.png" || fail "no screenshot"
  "$xtool" close "$(find_box)" || fail "could not close the error box"
  sleep 1
  ended && fail "the program ended although its stop line failed"
  find_window >/dev/null || fail "the window went away although the close failed"

  chmod 0666 "$work/kvz.log"
  kill -TERM "$kvz_pid"
  wait_for 100 ended || fail "the program did not end once the log was writable"
  status=0
  wait "$kvz_pid" || status=$?
  kvz_pid=""
  [ "$status" -eq 0 ] || fail "exit code $status"
  [ "$(LC_ALL=C wc -l <"$work/kvz.log")" -eq 1 ] || fail "kvz.log is not the one stop line"
  LC_ALL=C grep -a -q -E "$(printf '%b' '^Arr\xeat surveillance :[0-9]{2}/[0-9]{2}/[0-9]{4} \xe0 [0-9]{2}:[0-9]{2}:[0-9]{2}\r$')" \
    "$work/kvz.log" || fail "not a stop line"
  od -c "$work/kvz.log"
  echo "PASS: $scenario"
  exit 0
fi

if [ "$scenario" = icmp_rights ]; then
  # A new network namespace lets nobody open ping sockets (ping_group_range "1 0"), and an
  # ordinary user has no raw-socket capability.
  chmod 0777 "$work"
  (cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
    LANGUAGE= QT_QPA_PLATFORM=xcb HOME="$work" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$kvz") >"$work/kvz.out" 2>&1 &
  kvz_pid=$!
  wait_for 150 find_box || fail "no final error box"
  box="$(find_box)"
  mkdir -p "$shots"
  "$xtool" save 0 "$shots/e2e_$scenario.png" || fail "no screenshot"
  # The program waits for the box to be closed before it ends.
  sleep 0.5
  kill -0 "$kvz_pid" || fail "the program ended before its error box was closed"
  "$xtool" close "$box" || fail "could not close the error box"
  wait_for 100 sh -c "! kill -0 $kvz_pid" || fail "the program did not end"
  status=0
  wait "$kvz_pid" || status=$?
  kvz_pid=""
  [ "$status" -eq 1 ] || fail "exit code $status, not 1"
  grep -q 'cap_net_raw' "$work/kvz.out" || fail "no ICMP rights hint on standard error"
  [ ! -s "$work/kvz.log" ] || fail "kvz.log was written"
  cat "$work/kvz.out"
  echo "PASS: $scenario"
  exit 0
fi

# The user's session: French settings, no desktop bus (the icon goes to the X tray).
(cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
  LANGUAGE= QT_QPA_PLATFORM=xcb "$kvz") >"$work/kvz.out" 2>&1 &
kvz_pid=$!

wait_for 150 find_window || fail "the window did not appear"
win="$(find_window)"

# The caption: design caption, start date and time in the French formats.
caption="$(xprop -id "$win" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')"
[[ "$caption" =~ ^K\.V\.Z\.\ V4\ Démarré\ le\ ([0-9]{2}/[0-9]{2}/[0-9]{4})\ à\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
  fail "caption '$caption'"
start_date="${BASH_REMATCH[1]}"
echo "caption: $caption"

if [ "$scenario" = late_tray ]; then
  # No tray yet: the window is the way back. Then a tray starts and the icon joins it.
  sleep 2
  embedded_icon && fail "an icon was embedded before any tray existed"
  start_tray
fi
wait_for 100 embedded_icon || fail "the tray icon did not appear in the tray"
icon="$(embedded_icon)"
if [ "$scenario" = late_tray ]; then
  # The tray restarts (a desktop shell crash, a panel restart): the icon joins the new one.
  kill -TERM "$trayer_pid"
  wait "$trayer_pid" 2>/dev/null || true
  trayer_pid=""
  wait_for 50 sh -c "! xdotool search --classname '^panel\$'" || fail "the tray did not stop"
  start_tray
  wait_for 100 embedded_icon || fail "the tray icon did not come back after the tray restarted"
  icon="$(embedded_icon)"
fi

# The icon shows the status colour inside a black frame, drawn on the square of the tray slot's
# shorter side, centred.
eval "$(xwininfo -id "$icon" | sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/ix=\1/p;
  s/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/iy=\1/p; s/^ *Width: *\([0-9]*\)$/iw=\1/p;
  s/^ *Height: *\([0-9]*\)$/ih=\1/p')"
side=$((iw < ih ? iw : ih))
ox=$((ix + (iw - side) / 2)) oy=$((iy + (ih - side) / 2))
sleep 1.5 # a tick or two: the status has left the waiting colour or is about to
frame="$("$xtool" pixel 0 "$ox" "$oy")"
inside="$("$xtool" pixel 0 "$((ox + side / 2 - 1))" "$((oy + (side < 32 ? 1 : side / 16)))")"
[ "$frame" = "0 0 0" ] || fail "icon frame pixel is '$frame'"
case "$inside" in
  "0 255 255" | "255 0 0" | "0 255 0") ;;
  *) fail "icon background pixel is '$inside'" ;;
esac
echo "tray icon: window $icon at $ix,$iy, background $inside"

mkdir -p "$shots"
"$xtool" save 0 "$shots/e2e_$scenario.png" || fail "no screenshot"

start_line='^D\xe9marrage surveillance :[0-9]{2}/[0-9]{2}/[0-9]{4} \xe0 [0-9]{2}:[0-9]{2}:[0-9]{2}\r$'
stop_line='^Arr\xeat surveillance :[0-9]{2}/[0-9]{2}/[0-9]{4} \xe0 [0-9]{2}:[0-9]{2}:[0-9]{2}\r$'
count_lines() { LC_ALL=C grep -a -c -E "$(printf '%b' "$1")" "$work/kvz.log" || true; }

[ "$(count_lines "$start_line")" = 1 ] || fail "no start line"
[ "$(count_lines "$stop_line")" = 0 ] || fail "a stop line before the stop"

case "$scenario" in
  sigterm) kill -TERM "$kvz_pid" ;;
  *) "$xtool" close "$win" || fail "could not send WM_DELETE_WINDOW" ;;
esac
wait_for 100 sh -c "! kill -0 $kvz_pid" || fail "the program did not end"
status=0
wait "$kvz_pid" || status=$?
kvz_pid=""
[ "$status" -eq 0 ] || fail "exit code $status"

# Exactly two lines: the start line, then one stop line, both of the start's day (or the next,
# across midnight), each ended by CR LF, nothing else in the file.
[ "$(LC_ALL=C wc -l <"$work/kvz.log")" -eq 2 ] || fail "kvz.log does not hold exactly two lines"
[ "$(count_lines "$start_line")" = 1 ] || fail "start line"
[ "$(count_lines "$stop_line")" = 1 ] || fail "not exactly one stop line"
head -n 1 "$work/kvz.log" | LC_ALL=C grep -a -q -E "$(printf '%b' "$start_line")" ||
  fail "the first line is not the start line"
LC_ALL=C grep -a -q -F "$(printf ':%s \xe0 ' "$start_date")" "$work/kvz.log" ||
  fail "the start line's date is not the caption's"
[ "$(tail -c 2 "$work/kvz.log" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "no final CR LF"
echo "kvz.log:"
od -c "$work/kvz.log"
echo "PASS: $scenario"
