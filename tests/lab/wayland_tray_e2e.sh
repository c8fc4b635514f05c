#!/usr/bin/env bash
# The whole program on a Wayland desktop with a StatusNotifierItem tray, inside the lab's
# program namespace (run-in-lab.sh): sway without a screen (WLR_BACKENDS=headless) and waybar's
# tray, a session bus on a path socket, all of them and KVZ run as an ordinary user (sway
# refuses root), with the namespace's ping sockets opened to that user's group. KVZ is started
# as from a Wayland session's menu (no DISPLAY, no QT_QPA_PLATFORM). Checked: the window is
# mapped; the tray item is registered with waybar's watcher, marked ItemIsMenu, with its menu
# over DBusMenu; its image turns lime with the host answering, red during a cut, lime after;
# the menu holds the tray menu's items in order with their check marks; "Masquer" clicked
# through DBusMenu hides the window and "Restaurer" brings it back; SIGTERM writes one stop line.
#   KVZ_PROGRAM (else build/kvz); the user is KVZ_WAYLAND_USER (else nobody).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=program_driver.sh
source "$here/program_driver.sh"

program="${KVZ_PROGRAM:-$(cd "$here/../.." && pwd)/build/kvz}"
sni_client="$here/sni_client.py"
user="${KVZ_WAYLAND_USER:-nobody}"
for tool in sway swaymsg waybar setpriv unshare dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
done
/usr/bin/python3 -c 'import dbus' 2>/dev/null || { echo "skipped: python3-dbus is missing" >&2; exit 77; }
[ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
[ -n "${KVZ_LAB_HOST:-}" ] || { echo "skipped: not in the network lab (run-in-lab.sh)" >&2; exit 77; }
lab_fenced ||
  { echo "refusing: this is not the lab's program namespace (default route, or no fence)" >&2; exit 1; }
uid="$(id -u "$user")" && gid="$(id -g "$user")" || { echo "no user $user" >&2; exit 1; }
failures=0

work="$(mktemp -d /tmp/kvz-wayland.XXXXXX)"
pids=()
finish() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf -- "$work"
}
trap finish EXIT

# The user's private folders: home, runtime folder (the Wayland and sway sockets), the session
# bus's folder, and the program's working folder.
chmod 755 "$work"
for folder in home runtime bus kvz; do
  mkdir -m 700 "$work/$folder" && chown "$uid:$gid" "$work/$folder"
done
mkdir -p "$work/home/.config/waybar"
printf '%s\n' '{ "layer": "top", "position": "top", "height": 26, "modules-right": ["tray"],' \
  '  "tray": { "icon-size": 16, "spacing": 4 } }' >"$work/home/.config/waybar/config"
printf '%s\n' 'output HEADLESS-1 resolution 1280x800' >"$work/sway.config"
chown -R "$uid:$gid" "$work/home"
# The program and the tray client where the user can reach them, whatever the build tree's
# permissions.
mkdir -m 755 "$work/bin"
cp "$program" "$work/bin/kvz" && cp "$sni_client" "$work/bin/sni_client.py" || exit 1
program="$work/bin/kvz" sni_client="$work/bin/sni_client.py"
bus="unix:path=$work/bus/bus"
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    DBUS_SESSION_BUS_ADDRESS="$bus" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 "$@"
}
# The ICMP right of a desktop user: ping sockets for the user's group, in this namespace only.
echo "$gid $gid" >/proc/sys/net/ipv4/ping_group_range || { echo "cannot open ping sockets" >&2; exit 1; }

wait_for() { # wait_for SECONDS CMD...: until CMD succeeds
  local end=$(($(now_ms) + $1 * 1000))
  shift
  while [ "$(now_ms)" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

as_user dbus-daemon --session --nofork --address="$bus" >"$work/bus.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$work/bus/bus" || { echo "the session bus did not start: $(cat "$work/bus.log")" >&2; exit 1; }
as_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$work/runtime/wayland-1" || { echo "sway did not start: $(cat "$work/sway.log")" >&2; exit 1; }
ipc_socket() { compgen -G "$work/runtime/sway-ipc.*.sock" >/dev/null; }
wait_for 10 ipc_socket || { echo "sway's IPC socket did not appear: $(cat "$work/sway.log")" >&2; exit 1; }
swaysock="$(compgen -G "$work/runtime/sway-ipc.*.sock" | head -n 1)"
as_user env WAYLAND_DISPLAY=wayland-1 XDG_CURRENT_DESKTOP=sway waybar >"$work/waybar.log" 2>&1 &
pids+=($!)
host_up() { as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListNames 2>/dev/null | grep -q 'org.kde.StatusNotifierHost-'; }
wait_for 10 host_up || { echo "waybar's tray did not start: $(cat "$work/waybar.log")" >&2; exit 1; }

# KVZ watches its default target, which the namespace's hosts file names as the lab's host:
# a file of the program's own mount namespace, bound over the lab's.
cp /etc/hosts "$work/hosts"
echo "$KVZ_LAB_HOST www.google.fr" >>"$work/hosts"
(cd "$work/kvz" && exec unshare --mount --propagation private sh -c \
  'mount --bind "$1" /etc/hosts && shift && exec "$@"' sh "$work/hosts" \
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  DBUS_SESSION_BUS_ADDRESS="$bus" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 \
  WAYLAND_DISPLAY=wayland-1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway "$program") \
  >"$work/kvz.out" 2>&1 &
kvz_pid=$!
pids+=("$kvz_pid")

sni() { as_user /usr/bin/python3 "$sni_client" "$@"; }
# The visible windows, from sway's tree: protocol (xdg_shell: native Wayland), app id, title.
windows() {
  as_user env SWAYSOCK="$swaysock" swaymsg -r -t get_tree |
    /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") is not None and node.get("visible"):
        print(node.get("shell"), node.get("app_id"), node.get("name"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
window_shown() { windows | grep -q '^xdg_shell kvz K\.V\.Z\. V4 '; }
window_gone() { ! window_shown; }
item=""
find_item() { item="$(sni items 2>/dev/null | grep "^org.kde.StatusNotifierItem-[0-9]*-[0-9]*/")"; [ -n "$item" ]; }
item_colour() { [ "$(sni colour "$item" 2>/dev/null)" = "$1" ]; }

wait_for 10 window_shown || fail "the window was not mapped: $(windows)"
wait_for 10 find_item || fail "no item registered with the watcher: $(sni items 2>&1)"
if [ -n "$item" ]; then
  [ "$(sni property "$item" ItemIsMenu)" = 1 ] || fail "ItemIsMenu is not set"
  menu_path="$(sni property "$item" Menu)"
  [ "$menu_path" = /MenuBar ] || fail "the item offers no menu: Menu is '$menu_path'"

  wait_for 8 item_colour lime || fail "the tray image did not turn lime: $(sni colour "$item")"
  mode drop
  wait_for 6 item_colour red || fail "the tray image did not turn red in the cut: $(sni colour "$item")"
  mode "reply $KVZ_LAB_REPLY_DELAY_MS"
  wait_for 6 item_colour lime || fail "the tray image did not turn lime again: $(sni colour "$item")"

  # The tray menu's own items, in order, before whatever follows them.
  expected=$'_Quitter\n-\n_Restaurer [ ]\n_Masquer [x]\n-\n_Voir le fichier de log'
  layout="$(sni layout "$item")"
  [ "$(head -n 6 <<<"$layout")" = "$expected" ] || fail "the menu's layout: $layout"
  grep -qx "Lancer à l'ouverture de session \[ \]" <<<"$layout" ||
    fail "no unchecked \"Lancer à l'ouverture de session\" in the menu: $layout"

  sni click "$item" Masquer || fail "clicking Masquer"
  wait_for 5 window_gone || fail "Masquer left the window shown"
  layout="$(sni layout "$item")"
  grep -qx '_Masquer \[x\]' <<<"$layout" && grep -qx '_Restaurer \[ \]' <<<"$layout" ||
    fail "the check marks after Masquer: $layout"
  kill -0 "$kvz_pid" 2>/dev/null || fail "the program ended with its window hidden"
  sni click "$item" Restaurer || fail "clicking Restaurer"
  wait_for 5 window_shown || fail "Restaurer did not bring the window back: $(windows)"
  layout="$(sni layout "$item")"
  grep -qx '_Masquer \[ \]' <<<"$layout" && grep -qx '_Restaurer \[x\]' <<<"$layout" ||
    fail "the check marks after Restaurer: $layout"
fi

kill -TERM "$kvz_pid"
wait "$kvz_pid"
status=$?
[ "$status" = 0 ] || fail "SIGTERM ended the program with $status"
stop_line=$'^Arr\xeat surveillance :'"$date_re"$' \xe0 '"$time_re"$'\r$'
[ "$(LC_ALL=C grep -caE "$stop_line" "$work/kvz/kvz.log")" = 1 ] ||
  fail "no single stop line: $(cat -A "$work/kvz/kvz.log")"

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$work/kvz.out" >&2
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "wayland tray: every step behaved"
