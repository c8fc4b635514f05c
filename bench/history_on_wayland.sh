#!/usr/bin/env bash
# history_on_wayland.sh KVZ_DB: the history window's live figures (kvz_history_live_bench) on a
# Wayland compositor, sway without a screen (WLR_BACKENDS=headless), run as an ordinary user
# (sway refuses root) in a network namespace with loopback only (the bench sends no packet; it
# answers its echoes itself). Run as root; KVZ_WAYLAND_USER (else nobody) runs sway and the
# bench; KVZ_TICK_WAIT_MS (else 0) sets the real time between ticks.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVZ_BUILD_DIR:-$root/build}"
database="${1:?usage: history_on_wayland.sh KVZ_DB}"
user="${KVZ_WAYLAND_USER:-nobody}"
for tool in sway setpriv; do
  command -v "$tool" >/dev/null || { echo "no $tool: the figures on Wayland are skipped"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "not root: the figures on Wayland are skipped"; exit 0; }
if [ -z "${KVZ_IN_SANDBOX:-}" ]; then
  # A network namespace of its own, loopback only.
  exec unshare --net -- env KVZ_IN_SANDBOX=1 "$0" "$@"
fi
uid="$(id -u "$user")" && gid="$(id -g "$user")" || exit 1
work="$(mktemp -d /tmp/kvz-wayland-bench.XXXXXX)"
sway_pid=""
finish() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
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
printf '%s\n' 'output HEADLESS-1 resolution 3840x1200' >"$work/sway.config"
user_env=(setpriv --reuid="$uid" --regid="$gid" --clear-groups
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  TMPDIR="$work/data" LANG=fr_FR.UTF-8)
# Started without a shell in between, so that $! is sway itself, which the end stops.
"${user_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" \
  >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do
  socket="$(find "$work/runtime" -maxdepth 1 -name 'wayland-?' | head -n 1)"
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { echo "sway did not start: $(cat "$work/sway.log")" >&2; exit 1; }
echo "on Wayland (sway, headless, 3840x1200), ${KVZ_TICK_WAIT_MS:-0} ms between ticks:"
"${user_env[@]}" WAYLAND_DISPLAY="$(basename "$socket")" QT_QPA_PLATFORM=wayland \
  KVZ_TICK_WAIT_MS="${KVZ_TICK_WAIT_MS:-0}" "$work/kvz_history_live_bench" "$work/data/kvz.db"
