#!/usr/bin/env bash
# history_on_wayland.sh KVZ_DB: the history window's live figures (kvz_history_live_bench) on a
# Wayland compositor without a screen, run as an ordinary user (sway refuses root) in a network
# namespace with loopback only (the bench sends no packet; it answers its echoes itself).
# KVZ_COMPOSITOR picks it: sway (the default; wlroots draws client buffers in place with its
# software renderer, so it holds a window's last buffer until the next one comes, and Qt copies
# the whole window into another before each repaint) or weston (its GL renderer, on Mesa's
# software GL here, copies a buffer into a texture and gives it back at once, as the desktops'
# compositors on a GPU do). Run as root; KVZ_WAYLAND_USER (else nobody) runs the compositor and
# the bench; KVZ_TICK_WAIT_MS (else 0) sets the real time between ticks, KVZ_TICKS their number.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVZ_BUILD_DIR:-$root/build}"
database="${1:?usage: history_on_wayland.sh KVZ_DB}"
user="${KVZ_WAYLAND_USER:-nobody}"
compositor="${KVZ_COMPOSITOR:-sway}"
for tool in "$compositor" setpriv; do
  command -v "$tool" >/dev/null || { echo "no $tool: the figures on Wayland are skipped"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "not root: the figures on Wayland are skipped"; exit 0; }
if [ -z "${KVZ_IN_SANDBOX:-}" ]; then
  # A network namespace of its own, loopback only.
  exec unshare --net -- env KVZ_IN_SANDBOX=1 "$0" "$@"
fi
uid="$(id -u "$user")" && gid="$(id -g "$user")" || exit 1
work="$(mktemp -d /tmp/kvz-wayland-bench.XXXXXX)"
compositor_pid=""
finish() {
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null && wait "$compositor_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap finish EXIT
chmod 755 "$work"
for folder in home runtime data; do
  mkdir -m 700 "$work/$folder" && chown "$uid:$gid" "$work/$folder"
done
# The user's own copies: the build tree and the database may not be readable by that user.
install -m 644 -o "$uid" -g "$gid" "$database" "$work/data/kvz.db"
install -m 755 "$build/kvz_history_live_bench" "$work/kvz_history_live_bench"
user_env=(setpriv --reuid="$uid" --regid="$gid" --clear-groups
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  TMPDIR="$work/data" LANG=fr_FR.UTF-8)
# Started without a shell in between, so that $! is the compositor itself, which the end stops.
case "$compositor" in
  sway)
    # Windows float, as the bench sizes them (tiled, sway would stretch the history window
    # over the output's whole width).
    printf '%s\n' 'output HEADLESS-1 resolution 3840x1200' \
      'for_window [title=".*"] floating enable' >"$work/sway.config"
    "${user_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
      sway -c "$work/sway.config" >"$work/compositor.log" 2>&1 &
    ;;
  weston)
    "${user_env[@]}" weston --backend=headless-backend.so --use-gl --width=3840 --height=1200 \
      --idle-time=0 --no-config >"$work/compositor.log" 2>&1 &
    ;;
  *) echo "KVZ_COMPOSITOR: sway or weston, not $compositor" >&2; exit 2 ;;
esac
compositor_pid=$!
for _ in $(seq 100); do
  socket="$(find "$work/runtime" -maxdepth 1 -name 'wayland-?' | head -n 1)"
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { echo "$compositor did not start: $(cat "$work/compositor.log")" >&2; exit 1; }
echo "on Wayland ($compositor, headless, 3840x1200), ${KVZ_TICK_WAIT_MS:-0} ms between ticks:"
"${user_env[@]}" WAYLAND_DISPLAY="$(basename "$socket")" QT_QPA_PLATFORM=wayland \
  KVZ_TICK_WAIT_MS="${KVZ_TICK_WAIT_MS:-0}" KVZ_TICKS="${KVZ_TICKS:-0}" \
  "$work/kvz_history_live_bench" "$work/data/kvz.db"
