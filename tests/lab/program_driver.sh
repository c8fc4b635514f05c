# Drives the real program as a user would, on a private X server, for the whole-program lab test
# and the outage benchmark; sourced, inside the lab's program namespace. The program is a black
# box: the test types into its target box with xdotool, copies its texts with Ctrl+C, reads its
# status colour and counters from the screen (kvz_e2e_x_tool) and reads kvz.log.
#   drv_start_x; drv_start_program PROGRAM; ... drv_cleanup (also on EXIT)
# Needs: $xtool (kvz_e2e_x_tool; drv_test_setup sets it). Sets: DISPLAY, $drv_work (the
# program's working directory, holding kvz.log), $kvz_pid, $win.

drv_work="" kvz_pid="" win="" drv_tray_pid=""

# The opening of a lab test script: the program (KVZ_PROGRAM, else build/kvz), the X tool
# (KVZ_X_TOOL, else kvz_e2e_x_tool beside the program), the screenshots' folder (KVZ_E2E_SHOTS,
# else ./e2e-shots, then SUBFOLDER if not empty); skips the test without Xvfb, xdotool or the
# TOOLs named, and refuses to run outside the lab's fenced program namespace.
#   drv_test_setup SUBFOLDER [TOOL...]   Sets: $program, $xtool, $shots, $failures.
drv_test_setup() {
  local subfolder="$1" tool
  shift
  program="${KVZ_PROGRAM:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/kvz}"
  xtool="${KVZ_X_TOOL:-$(dirname "$program")/kvz_e2e_x_tool}"
  shots="${KVZ_E2E_SHOTS:-$PWD/e2e-shots}${subfolder:+/$subfolder}"
  for tool in Xvfb xdotool "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
  done
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
  [ -x "$xtool" ] || { echo "missing $xtool" >&2; exit 1; }
  [ -n "${KVZ_LAB_HOST:-}" ] || { echo "skipped: not in the network lab (run-in-lab.sh)" >&2; exit 77; }
  lab_fenced ||
    { echo "refusing: this is not the lab's program namespace (default route, or no fence)" >&2; exit 1; }
  mkdir -p "$shots"
  failures=0
}
# True inside the lab's program namespace: no default route and the lab's unreachable route, or
# in the box layout a default route via the box only, the box having no default route and the
# unreachable halves of the address space (lab.sh checked all of it before the lab started).
lab_fenced() {
  if [ -z "${KVZ_LAB_BOX_ADDRESS:-}" ]; then
    [ -z "$(ip route show default)" ] && grep -q '^unreachable ' <<<"$(ip route show)"
    return
  fi
  local box_routes default="default via $KVZ_LAB_BOX_ADDRESS dev $KVZ_LAB_LINK"
  # (A line without a gateway: the default route straight onto the link, the box behind it.)
  [ "${KVZ_LAB_BOX_ROUTE:-gateway}" = device ] && default="default dev $KVZ_LAB_LINK scope link"
  box_routes="$(ip -n "$KVZ_LAB_BOX_NETNS" route show)" || return 1
  [ "$(ip route show default | sed 's/ *$//')" = "$default" ] &&
    [ -z "$(ip -n "$KVZ_LAB_BOX_NETNS" route show default)" ] &&
    grep -q '^unreachable 0.0.0.0/1' <<<"$box_routes" && grep -q '^unreachable 128.0.0.0/1' <<<"$box_routes"
}
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
responder_echoes() { grep -c '' "$KVZ_LAB_RESPONDER_LOG"; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
note() { echo "-- $*"; }
sleep_until() { # sleep_until MS: until that moment of now_ms
  local left=$(($1 - $(now_ms)))
  [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN { printf "%.3f", ms / 1000 }')"
}
# kvz.log's date and time fields, and a time's whole seconds.
date_re='[0-9]{2}/[0-9]{2}/[0-9]{4}'
time_re='[0-9]{2}:[0-9]{2}:[0-9]{2}'
seconds_of() { IFS=: read -r h m s <<<"$1"; echo $((10#$h * 3600 + 10#$m * 60 + 10#$s)); }
# The outage records in DIR/kvz.log (the working folder when not given).
log_records() { tr -d '\r' <"${1:-$drv_work}/kvz.log" | grep -cE "^$date_re $time_re $time_re\$"; }
mode() { printf '%s\n' "$*" >"$KVZ_LAB_CONTROL.new" && mv -f "$KVZ_LAB_CONTROL.new" "$KVZ_LAB_CONTROL"; }
# The name service's mode (relay, nxdomain, servfail, silent), read by the relay at each query.
dns_mode() { printf '%s\n' "$1" >"$KVZ_LAB_DNS_CONTROL.new" && mv -f "$KVZ_LAB_DNS_CONTROL.new" "$KVZ_LAB_DNS_CONTROL"; }
link() { # link up|down: the program namespace's end of the lab link; up waits for its route
  ip link set dev "$KVZ_LAB_LINK" "$1"
  [ "$1" = down ] && return 0
  # Taking a link down deletes the routes through it; on a home line the DHCP client puts the
  # default route back once the link is up again.
  [ -n "${KVZ_LAB_BOX_ADDRESS:-}" ] &&
    ip route replace default via "$KVZ_LAB_BOX_ADDRESS" dev "$KVZ_LAB_LINK"
  wait_route
}
wait_route() { # until the program's link has its carrier and a route to the test host
  for _ in $(seq 50); do
    # (LOWER_UP is the carrier; "state UP" comes once the kernel has made the link usable.)
    ip route get "$KVZ_LAB_HOST" >/dev/null 2>&1 &&
      grep -q 'LOWER_UP.* state UP ' <<<"$(ip link show dev "$KVZ_LAB_LINK")" && return 0
    sleep 0.1
  done
  return 1
}
# The box layout's cuts (lab.sh, LAB_TOPOLOGY=box), both silent as the real ones are.
# box_uplink down|up: the box forwards nothing between its links (policy rules that drop every
# forwarded packet; the box itself still answers): the provider's side of the box fails.
box_uplink() {
  local verb=add
  [ "$1" = down ] || verb=del
  # Both rules in one command, so forwarding stops (or resumes) both ways at one moment rather
  # than one process start apart.
  printf 'rule %s pref 100 iif %s blackhole\nrule %s pref 101 iif %s blackhole\n' \
    "$verb" "$KVZ_LAB_BOX_LAN" "$verb" "$KVZ_LAB_BOX_WAN" |
    ip -force -n "$KVZ_LAB_BOX_NETNS" -batch - 2>/dev/null && return 0
  [ "$1" != down ] # (taking rules away that are not there is no failure)
}
# box_lan down|up: the box's end of the program's link: the program's link loses its carrier
# (its routes stay, marked linkdown), as when the cable is pulled or the Wi-Fi is lost.
box_lan() {
  ip -n "$KVZ_LAB_BOX_NETNS" link set dev "$KVZ_LAB_BOX_LAN" "$1" || return 1
  [ "$1" = down ] || wait_route
}

# Asks the program to end (SIGTERM) and waits up to 5 s: 0 once it has ended (its exit status in
# drv_exit_status), 1 with the failure counted when it runs on.
drv_stop_program() {
  kill -TERM "$kvz_pid"
  for _ in $(seq 50); do kill -0 "$kvz_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$kvz_pid" 2>/dev/null; then
    fail "the program did not end on SIGTERM"
    return 1
  fi
  wait "$kvz_pid"
  drv_exit_status=$?
  kvz_pid=""
}

drv_cleanup() {
  [ -n "$kvz_pid" ] && kill -KILL "$kvz_pid" 2>/dev/null && wait "$kvz_pid" 2>/dev/null
  kvz_pid=""
  [ -n "$drv_tray_pid" ] && kill -TERM "$drv_tray_pid" 2>/dev/null && wait "$drv_tray_pid" 2>/dev/null
  drv_tray_pid=""
  stop_x_server
  [ -n "$drv_work" ] && rm -rf -- "$drv_work"
  drv_work=""
}

# shellcheck source=../e2e/x_server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/x_server.sh"

drv_start_x() {
  drv_work="$(mktemp -d /tmp/kvz-e2e.XXXXXX)"
  start_x_server "$drv_work"
}

# A notification area (trayer) across the top of the private X server; drv_cleanup ends it.
drv_start_tray() {
  trayer --edge top --align right --widthtype request --height 20 >/dev/null 2>&1 &
  drv_tray_pid=$!
  sleep 0.5
}

# The tray icon's background as a colour name (aqua, lime, red or other); $tray is the
# program's small window embedded in the tray (wait_window "Orvatel KVZ" 8 64 5).
tray_colour() {
  case "$("$xtool" pixel "$tray" 5 14 2>/dev/null)" in
    "0 255 255") echo aqua ;;
    "0 255 0") echo lime ;;
    "255 0 0") echo red ;;
    *) echo other ;;
  esac
}

drv_start_program() {  # drv_start_program PROGRAM: French settings, in $drv_work
  (cd "$drv_work" && LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 QT_QPA_PLATFORM=xcb exec "$1") \
    >"$drv_work/kvz.out" 2>&1 &
  kvz_pid=$!
  win=""
  for _ in $(seq 200); do
    win="$(xdotool search --onlyvisible --name '^K\.V\.Z\. V4' 2>/dev/null | head -n 1)"
    [ -n "$win" ] && return 0
    sleep 0.05
  done
  echo "the window did not appear" >&2
  cat "$drv_work/kvz.out" >&2
  return 1
}

# Places in the window's client area (its fixed layout).
shape=(400 550) # Shape1, right of its labels
edit1=(200 10)  # the status text
memo=(200 200)  # the event list
edit2=(220 488) # the target box
apply=(400 488) # Button6 "Appliquer"
# The counters' glyphs, a pixel below the top of each label (Label7 sits on the shape's edge).
declare -A counter=([Label7]="116 515 8 12" [Label3]="136 533 9 12" [Label5]="244 551 8 12"
  [Label9]="244 569 8 12")

colour() {
  local rgb
  rgb="$("$xtool" pixel "$win" "${shape[@]}" 2>/dev/null)"
  case "$rgb" in
    "0 255 255") echo aqua ;;
    "0 255 0") echo lime ;;
    "255 0 0") echo red ;;
    *) echo "other($rgb)" ;;
  esac
}
wait_colour() { # wait_colour COLOUR SECONDS
  local end=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(colour)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
copy_from() { # copy_from X Y: the text of the box there, through the clipboard
  local text="" _
  for _ in 1 2 3; do
    "$xtool" clear
    click "$1" "$2"
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    text="$("$xtool" clipboard | tr -d '\r')"
    [ -n "$text" ] && break
  done
  printf '%s' "$text"
}
status_text() { copy_from "${edit1[@]}"; }
event_list() { copy_from "${memo[@]}"; }
set_target() {
  click "${edit2[@]}"
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  click "${apply[@]}"
  xdotool mousemove --window "$win" 5 630
}
glyph() { "$xtool" area "$win" ${counter[$1]}; }
# find_window NAME MIN_WIDTH MAX_WIDTH: a visible window of that exact name and a width in range.
find_window() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -ge "$2" ] && [ "$WIDTH" -le "$3" ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
wait_window() { # wait_window NAME MIN_WIDTH MAX_WIDTH SECONDS
  local end=$(($(now_ms) + $4 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    find_window "$1" "$2" "$3" && return 0
    sleep 0.1
  done
  return 1
}
main_window_visible() { [ -n "$(xdotool search --onlyvisible --name '^K\.V\.Z\. V4' 2>/dev/null)" ]; }
shot() { "$xtool" save "$win" "$shots/$1.png"; }
log_lines() { tr -d '\r' <"$drv_work/kvz.log" | grep -c ''; }
