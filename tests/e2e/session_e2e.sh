#!/usr/bin/env bash
# The real program on a real X server with a notification area, as a user runs it.
#   session_e2e.sh SCENARIO KVZ X_TOOL SCREENSHOT_DIR
# SCENARIO: wm_close   the window manager closes the window (WM_DELETE_WINDOW)
#           sigterm    the session sends SIGTERM
#           session_end  a session manager (kvz_e2e_session_manager, beside X_TOOL) ends the
#                      session: the program writes its stop line and answers yes, runs on until
#                      the session manager tells it to die, then leaves with exit code 0 and no
#                      second stop line
#           late_tray  the tray starts after the program; the icon must still appear, and
#                      again after the tray restarts
#           icmp_rights  an ordinary user without ICMP rights: a final error box, the rights
#                      hint on standard error, exit code 1, no log line
#           readonly_log  an ordinary user whose kvz.log is read-only: an error box at start and
#                      no start line, the window still comes; SIGTERM still ends it: the failed
#                      stop line goes to standard error, no box, exit code 1
#           readonly_log_box_SIG  the same start, and signal SIG (TERM, INT or HUP) while the
#                      start's error box is open: the program ends, exit code 1, the failed stop
#                      line on standard error
#           final_box_SIG  as icmp_rights, and signal SIG while the final error box is open:
#                      the program ends with exit code 1
#           window_manager  under openbox as a light desktop has it: the caption's text and the
#                      frame the program asks for (xprop), the frame centred, the counters' text
#                      measured on screen, the help and the quit question centred, the help's
#                      width, no sound-library noise on standard error while it beeps, and
#                      Alt+F4 taking the close path with one stop line; screenshots of each
# The other scenarios check the caption, the tray icon, save a screenshot, and check that
# kvz.log holds the start line and exactly one stop line, byte for byte (Windows-1252, CR LF).
# The whole test runs in a network namespace of its own with only loopback, so the program's
# lookups and echoes cannot leave the machine. Needs root for the namespace (else skipped).
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 wm_close|sigterm|session_end|late_tray|icmp_rights|readonly_log|readonly_log_box_SIG|final_box_SIG|window_manager" \
    "KVZ X_TOOL SCREENSHOT_DIR" >&2
  exit 2
fi
if [ -z "${KVZ_E2E_IN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root to make a network namespace"
    exit 77
  fi
  export KVZ_E2E_IN_NAMESPACE=1
  # A network namespace with only loopback, and an X socket folder of its own for the private X
  # server.
  exec "$(dirname "$0")/private_tmp.sh" unshare --net -- \
    sh -c 'ip link set lo up && exec "$@"' session_e2e "$0" "$@"
fi

scenario="$1" kvz="$2" xtool="$3" shots="$4"
work="$(mktemp -d /tmp/kvz-e2e-ui.XXXXXX)"
trayer_pid="" kvz_pid="" sm_pid="" openbox_pid=""

cleanup() {
  local pid
  for pid in "$kvz_pid" "$trayer_pid" "$sm_pid" "$openbox_pid"; do
    if [ -n "$pid" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  stop_x_server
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

# shellcheck source=x_server.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_server.sh"

start_tray() {
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  wait_for 100 xdotool search --classname '^panel$' ||
    fail "the tray did not start: $(cat "$work/trayer.log")"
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

start_x_server "$work" || fail "no X server"
case "$scenario" in
  late_tray | window_manager) ;;
  *) start_tray ;;
esac

find_box() { xdotool search --onlyvisible --name '^Orvatel KVZ$' | head -n 1 | grep .; }
find_window() { xdotool search --onlyvisible --name '^K\.V\.Z\. V4 ' | head -n 1 | grep .; }
ended() { ! kill -0 "$kvz_pid" 2>/dev/null; }
# The program as an ordinary user (nobody) in French, from $work; sets $kvz_pid.
start_as_nobody() {
  (cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
    LANGUAGE= QT_QPA_PLATFORM=xcb HOME="$work" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$kvz") >"$work/kvz.out" 2>&1 &
  kvz_pid=$!
}

if [ "$scenario" = window_manager ]; then
  command -v openbox >/dev/null || { echo "skipped: openbox is not installed"; exit 77; }
  # openbox as installed, with its own default configuration and theme.
  HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  wait_for 100 wm_running || fail "openbox did not start"
  screen_w=1024 screen_h=768

  # geometry WINDOW: sets cx cy cw ch (the client area, on the screen) and fl fr ft fb (the
  # frame the window manager put around it, from _NET_FRAME_EXTENTS).
  geometry() {
    eval "$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/cx=\1/p;
      s/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/cy=\1/p; s/^ *Width: *\([0-9]*\)$/cw=\1/p;
      s/^ *Height: *\([0-9]*\)$/ch=\1/p')"
    read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    [ -n "${fb:-}" ] || return 1
  }
  frame_centred() {
    geometry "$1" || return 1
    local left=$((cx - fl)) top=$((cy - ft)) width=$((cw + fl + fr)) height=$((ch + ft + fb))
    local dx=$((left - (screen_w - width) / 2)) dy=$((top - (screen_h - height) / 2))
    [ "${left#-}" -ge 0 ] && [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
  }
  # expect_frame_centred WINDOW WHAT: the whole frame in the middle of the screen (to a pixel).
  # The program centres the frame again once the window manager has published it, which takes
  # a moment that a loaded machine stretches: the frame is given up to five seconds to get there.
  expect_frame_centred() {
    wait_for 50 frame_centred "$1" || true
    geometry "$1" || fail "$2: no frame extents"
    local left=$((cx - fl)) top=$((cy - ft)) width=$((cw + fl + fr)) height=$((ch + ft + fb))
    local want_left=$(((screen_w - width) / 2)) want_top=$(((screen_h - height) / 2))
    echo "$2: frame ${width}x${height} at $left,$top (centred: $want_left,$want_top)"
    [ "${left#-}" -ge 0 ] && [ $((left - want_left)) -ge -1 ] && [ $((left - want_left)) -le 1 ] &&
      [ $((top - want_top)) -ge -1 ] && [ $((top - want_top)) -le 1 ] ||
      fail "$2: frame at $left,$top, not centred at $want_left,$want_top"
  }
  # save_frame WINDOW NAME: a screenshot of the window with its frame.
  save_frame() {
    geometry "$1" || fail "$2: no frame extents"
    "$xtool" save 0 "$shots/e2e_${scenario}_$2.png" $((cx - fl)) $((cy - ft)) \
      $((cw + fl + fr)) $((ch + ft + fb)) || fail "no screenshot of $2"
  }
  # expect_caption_hints WINDOW WHAT: what the program asks of the window manager (the Motif
  # hints: flags, functions, decorations): a title and a border; no window menu, minimise or
  # maximise; of the functions, moving and closing (Alt+F4), not resizing, minimising or
  # maximising.
  expect_caption_hints() {
    local flags functions decorations
    read -r flags functions decorations _ < <(xprop -id "$1" _MOTIF_WM_HINTS |
      sed -n 's/.* = //p' | tr -d ,)
    echo "$2: _MOTIF_WM_HINTS flags $flags functions $functions decorations $decorations"
    [ $((flags & 3)) = 3 ] || fail "$2: the Motif hints name neither functions nor decorations"
    [ $((decorations & 0x0a)) = $((0x0a)) ] || fail "$2: no title and border asked for"
    [ $((decorations & 0x71)) = 0 ] || fail "$2: a window menu, minimise or maximise asked for"
    [ $((functions & 0x1b)) = 0 ] || fail "$2: resize, minimise or maximise functions asked for"
    [ $((functions & 0x24)) = $((0x24)) ] || fail "$2: move and close functions not kept"
  }
  # A window of that exact caption whose client area is at least MIN_WIDTH wide.
  find_named() { # find_named NAME MIN_WIDTH
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      [ "$(xdotool getwindowname "$w")" = "$1" ] || continue
      geometry "$w" 2>/dev/null || continue
      [ "$cw" -ge "$2" ] && { echo "$w"; return 0; }
    done
    return 1
  }

  (cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
    LANGUAGE= QT_QPA_PLATFORM=xcb HOME="$work" "$kvz") >"$work/kvz.out" 2>&1 &
  kvz_pid=$!
  wait_for 150 find_window || fail "the window did not appear"
  win="$(find_window)"
  framed() { geometry "$win" && [ "$ft" -gt 0 ]; }
  wait_for 50 framed || fail "openbox did not frame the window"
  sleep 0.5 # the program centres its frame once it knows it

  # The caption: the design caption with the start's date and time.
  caption="$(xprop -id "$win" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')"
  [[ "$caption" =~ ^K\.V\.Z\.\ V4\ Démarré\ le\ [0-9]{2}/[0-9]{2}/[0-9]{4}\ à\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
    fail "caption '$caption'"
  expect_caption_hints "$win" "main window"
  # What the window manager made of it: no maximising or resizing of the fixed window, and
  # its own close (Alt+F4).
  actions="$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)"
  echo "$actions"
  grep -q '_NET_WM_ACTION_MAXIMIZE\|_NET_WM_ACTION_RESIZE' <<<"$actions" &&
    fail "the window manager lets the window be maximised or resized"
  grep -q '_NET_WM_ACTION_CLOSE' <<<"$actions" || fail "the window manager cannot close the window"
  expect_frame_centred "$win" "main window"

  # The counters' text: the "T" of "TimeOuts possibles" is a capital of an 11-pixel character
  # height (8 pixels tall) and keeps clear of the status panel's outline (client row 514).
  read -r _ t_top _ t_height < <("$xtool" ink "$win" 16 514 5 14)
  echo "T of TimeOuts: top $t_top rows below the outline, $t_height pixels tall"
  [ "${t_height:-0}" = 8 ] || fail "the T of TimeOuts is ${t_height:-no} pixels tall, not 8"
  [ "${t_top:-0}" -ge 2 ] || fail "the T of TimeOuts touches the panel's outline"
  mkdir -p "$shots"
  save_frame "$win" window

  # Lost echoes beep: a documentation address has no route in this namespace, so every echo
  # fails at once. A machine without a sound card says nothing about it on standard error.
  xdotool mousemove --window "$win" 220 488 click 1 key ctrl+a type --delay 20 192.0.2.1
  xdotool mousemove --window "$win" 400 488 click 1
  sleep 3.5

  # The help: centred, its text as wide as half the screen allows.
  xdotool mousemove --window "$win" 306 602 click 1
  wait_for 50 find_named "Orvatel KVZ" 200 || fail "the help did not open"
  help="$(find_named "Orvatel KVZ" 200)"
  sleep 0.5
  expect_frame_centred "$help" "help"
  expect_caption_hints "$help" "help"
  read -r ink_left _ ink_width _ < <("$xtool" ink "$help" 0 0 "$cw" $((ch - 50)))
  echo "help: client ${cw} wide, text from x=$ink_left, ${ink_width} wide; half the screen $((screen_w / 2))"
  [ "$ink_width" -le $((screen_w / 2)) ] || fail "the help's text is wider than half the screen"
  [ "$ink_width" -ge $((screen_w / 2 - 40)) ] || fail "the help wraps its text short of half the screen"
  save_frame "$help" help
  xdotool key Return
  wait_for 30 sh -c "! xdotool search --onlyvisible --name '^Orvatel KVZ\$' >/dev/null" ||
    fail "Enter did not close the help"

  # The quit question: centred; No keeps the program running.
  xdotool mousemove --window "$win" 411 603 click 1
  wait_for 50 find_named "ATTENTION" 50 || fail "Quitter asked nothing"
  question="$(find_named "ATTENTION" 50)"
  sleep 0.5
  expect_frame_centred "$question" "quit question"
  expect_caption_hints "$question" "quit question"
  # Its text between even margins (the buttons' row, below, left out).
  read -r ink_left _ ink_width _ < <("$xtool" ink "$question" 0 0 "$cw" $((ch - 45)))
  margin_right=$((cw - ink_left - ink_width))
  echo "quit question: client ${cw} wide, text margins $ink_left and $margin_right"
  [ $((ink_left - margin_right)) -ge -2 ] && [ $((ink_left - margin_right)) -le 2 ] ||
    fail "the question's text margins are $ink_left and $margin_right"
  save_frame "$question" question
  xdotool key Escape
  sleep 0.5
  kill -0 "$kvz_pid" || fail "No ended the program"

  # Alt+F4, the window manager's own close: the close path, one stop line, no question.
  # The keys go through the X server, where openbox has bound them (its default rc.xml).
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool key alt+F4
  wait_for 100 ended || fail "Alt+F4 did not end the program"
  status=0
  wait "$kvz_pid" || status=$?
  kvz_pid=""
  [ "$status" -eq 0 ] || fail "exit code $status"
  kill -TERM "$openbox_pid" 2>/dev/null || true
  wait "$openbox_pid" 2>/dev/null || true
  stop_line='^Arr\xeat surveillance :[0-9]{2}/[0-9]{2}/[0-9]{4} \xe0 [0-9]{2}:[0-9]{2}:[0-9]{2}\r$'
  [ "$(LC_ALL=C grep -a -c -E "$(printf '%b' "$stop_line")" "$work/kvz.log")" = 1 ] ||
    fail "not exactly one stop line after Alt+F4"
  [ "$(LC_ALL=C wc -l <"$work/kvz.log")" -eq 2 ] || fail "kvz.log is not the start and stop lines"
  ! grep -q 'ALSA' "$work/kvz.out" || fail "the beep printed sound-library errors"
  cat "$work/kvz.out"
  echo "PASS: $scenario"
  exit 0
fi

# The failed stop line of a signal, as standard error reports it.
stop_failure_reported() { grep -qx 'kvz: Accès au fichier refusé\.' "$work/kvz.out"; }
# Sends signal $1 and checks that the program ends by itself with exit code 1.
signal_ends_with_1() {
  kill -"$1" "$kvz_pid"
  wait_for 100 ended || fail "SIG$1 did not end the program"
  find_box >/dev/null && fail "a box was opened after SIG$1"
  status=0
  wait "$kvz_pid" || status=$?
  kvz_pid=""
  [ "$status" -eq 1 ] || fail "exit code $status after SIG$1, not 1"
}

case "$scenario" in
  readonly_log | readonly_log_box_*)
    # Ping sockets for every group in this namespace, so an ordinary user can probe.
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
    chmod 0777 "$work"
    : >"$work/kvz.log"
    chmod 0444 "$work/kvz.log"
    start_as_nobody
    wait_for 150 find_box || fail "no error box at start"
    mkdir -p "$shots"
    "$xtool" save 0 "$shots/e2e_${scenario}_start.png" || fail "no screenshot"
    find_window && fail "the window came before the start error was acknowledged"
    # Monitoring runs while the box is open: the first ticks find no answer and turn the icon red.
    wait_for 80 icon_is_red || fail "the tray icon did not turn red while the start error box was open"
    if [ "$scenario" != readonly_log ]; then
      # A signal while the start's error box is open: the box goes, the program ends.
      signal_ends_with_1 "${scenario#readonly_log_box_}"
      stop_failure_reported || fail "the failed stop line is not on standard error"
      [ ! -s "$work/kvz.log" ] || fail "kvz.log was written"
      cat "$work/kvz.out"
      echo "PASS: $scenario"
      exit 0
    fi
    "$xtool" close "$(find_box)" || fail "could not close the error box"
    wait_for 100 find_window || fail "the window did not come after the start error"
    [ ! -s "$work/kvz.log" ] || fail "a start line was written to a read-only log"

    # The stop line cannot be written: a signal is no question, the program still ends.
    stop_failure_reported && fail "a stop failure was reported before any stop"
    signal_ends_with_1 TERM
    stop_failure_reported || fail "the failed stop line is not on standard error"
    [ ! -s "$work/kvz.log" ] || fail "kvz.log was written"
    cat "$work/kvz.out"
    echo "PASS: $scenario"
    exit 0
    ;;
  final_box_*)
    # As icmp_rights: no ICMP rights, so the window cannot be made and the final box opens.
    chmod 0777 "$work"
    start_as_nobody
    wait_for 150 find_box || fail "no final error box"
    sleep 0.3
    signal_ends_with_1 "${scenario#final_box_}"
    [ ! -s "$work/kvz.log" ] || fail "kvz.log was written"
    cat "$work/kvz.out"
    echo "PASS: $scenario"
    exit 0
    ;;
esac

if [ "$scenario" = icmp_rights ]; then
  # A new network namespace lets nobody open ping sockets (ping_group_range "1 0"), and an
  # ordinary user has no raw-socket capability.
  chmod 0777 "$work"
  start_as_nobody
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

# The session manager of session_end, listening before the program starts.
session=(-u SESSION_MANAGER)
if [ "$scenario" = session_end ]; then
  mkfifo "$work/sm.in"
  "$(dirname "$xtool")/kvz_e2e_session_manager" <"$work/sm.in" >"$work/sm.out" 2>&1 &
  sm_pid=$!
  exec 3>"$work/sm.in"
  wait_for 50 grep -q '^SESSION_MANAGER=' "$work/sm.out" || fail "the session manager did not start"
  session=("$(grep '^SESSION_MANAGER=' "$work/sm.out")")
fi

# The user's session: French settings, no desktop bus (the icon goes to the X tray).
(cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS "${session[@]}" LC_ALL=fr_FR.UTF-8 \
  LANG=fr_FR.UTF-8 LANGUAGE= QT_QPA_PLATFORM=xcb "$kvz") >"$work/kvz.out" 2>&1 &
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
  session_end)
    grep -qx registered "$work/sm.out" || fail "the program did not join the session"
    echo end >&3
    wait_for 50 grep -qx 'save-yourself-done 1' "$work/sm.out" ||
      fail "the program did not answer yes to the end of the session: $(cat "$work/sm.out")"
    # It has written its stop line and waits to be told to leave.
    [ "$(count_lines "$stop_line")" = 1 ] || fail "no stop line once the session's end was asked"
    sleep 1
    kill -0 "$kvz_pid" || fail "the program left inside the session manager's question"
    echo die >&3
    ;;
  *) "$xtool" close "$win" || fail "could not send WM_DELETE_WINDOW" ;;
esac
wait_for 100 sh -c "! kill -0 $kvz_pid" || fail "the program did not end"
status=0
wait "$kvz_pid" || status=$?
kvz_pid=""
[ "$status" -eq 0 ] || fail "exit code $status"
if [ "$scenario" = session_end ]; then
  # The program answered yes to the session's end before it left, and left when told to.
  wait_for 30 grep -qx closed "$work/sm.out" || fail "the session manager saw no end of the client"
  [ "$(tr '\n' ' ' <"$work/sm.out" | sed 's/^SESSION_MANAGER=[^ ]* //')" = \
    "registered save-yourself-done 1 die-sent closed " ] || fail "session: $(cat "$work/sm.out")"
fi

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
