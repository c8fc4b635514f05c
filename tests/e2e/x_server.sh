# shellcheck shell=bash
# Sourced by every whole-program script: the one way to start and stop the private X server.
#
# start_x_server DIR: starts Xvfb (1024 x 768, 24 bits, no TCP) on a display it picks itself and
# exports DISPLAY; sets $xvfb_pid; the server's output goes to DIR/xvfb.log. With -displayfd the
# server takes the first display whose sockets it can create and writes its number (and a newline)
# to that descriptor once it accepts connections, so no script guesses a number or reads lock
# files that other servers may be writing at the same moment. Each test runs in a network
# namespace of its own, and X clients on Linux reach the server through its abstract socket,
# which belongs to that namespace: two tests both given display 0 do not meet.
# $xvfb_screen, when set, is the screen instead (the history benchmark needs a wider one).
# stop_x_server: TERM (the server removes its socket), then waits for it.
xvfb_pid=""

start_x_server() {
  local dir="$1" _
  # A server that wrote its number may still be unreachable a moment later (another test's
  # server of the same number going away on a shared /tmp): only a display an X client has
  # reached is handed on, and a server that cannot be reached is replaced.
  for _ in 1 2 3; do
    start_x_server_once "$dir" || continue
    if x_server_answers; then return 0; fi
    echo "Xvfb on $DISPLAY does not answer; starting another" >&2
    cat "$dir/xvfb.log" >&2
    stop_x_server
  done
  return 1
}

x_server_answers() {
  for _ in $(seq 50); do
    xprop -root -display "$DISPLAY" _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_x_server_once() {
  local dir="$1" number="" _
  : >"$dir/xvfb.display"
  # -noreset: by default a server resets when its last client leaves (the check below is one),
  # and a client connecting during that reset is refused.
  Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1024x768x24}" -nolisten tcp -noreset \
    3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    number="$(sed -n '/^[0-9][0-9]*$/p' "$dir/xvfb.display")"
    [ -n "$number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    stop_x_server
    return 1
  fi
  export DISPLAY=":$number"
}

stop_x_server() {
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}
