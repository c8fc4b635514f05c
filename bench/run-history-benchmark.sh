#!/usr/bin/env bash
# run-history-benchmark.sh [DAYS]: the history window's figures on a simulated year (or DAYS
# days) of kvz.db, made by kvz-report's year generator, on Qt's offscreen platform, then on a
# real X server (Xvfb, wide enough for both windows side by side, started as the whole-program
# tests start theirs; skipped without Xvfb) and on two Wayland compositors, weston and sway
# (bench/history_on_wayland.sh; each skipped when missing, both without root). Needs
# build/kvz_history_bench, build/kvz_history_live_bench, build/kvz_history_closed_bench and
# build/kvz_report_year_evidence; no network.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVZ_BUILD_DIR:-$root/build}"
days="${1:-365}"
folder="$(mktemp -d)"
# shellcheck source=../tests/e2e/x_server.sh
source "$root/tests/e2e/x_server.sh"
trap 'stop_x_server; rm -rf "$folder"' EXIT
echo "making $days days of kvz.db..."
"$build/kvz_report_year_evidence" "$folder" "$days"
ls -l "$folder/kvz.db"
QT_QPA_PLATFORM=offscreen "$build/kvz_history_bench" "$folder/kvz.db"
# The main window alone and with the history open, on fake echoes (no packet is sent).
QT_QPA_PLATFORM=offscreen "$build/kvz_history_live_bench" "$folder/kvz.db"
# What stays once the window is closed, with the main window running (on fake echoes).
QT_QPA_PLATFORM=offscreen "$build/kvz_history_closed_bench" --mappings "$folder/kvz.db"

if command -v Xvfb >/dev/null; then
  xvfb_screen=3840x1200x24 start_x_server "$folder"
  echo "on an X server (Xvfb $DISPLAY, 3840x1200):"
  QT_QPA_PLATFORM=xcb KVZ_X_SERVER_PID="$xvfb_pid" "$build/kvz_history_live_bench" "$folder/kvz.db"
  QT_QPA_PLATFORM=xcb "$build/kvz_history_closed_bench" --mappings "$folder/kvz.db"
else
  echo "no Xvfb: the figures on an X server are skipped"
fi
# On two Wayland compositors (as root, which runs them as an ordinary user), one tick a real
# second as monitoring goes (a compositor gives a buffer back once it has taken or shown it,
# and ticks back to back would find them all held), over 150 ticks a figure: about 21 minutes
# each (eight figures: the main window alone twice, three ranges at two sizes).
for compositor in weston sway; do
  KVZ_COMPOSITOR="$compositor" KVZ_TICK_WAIT_MS="${KVZ_TICK_WAIT_MS:-1000}" \
    KVZ_TICKS="${KVZ_TICKS:-150}" "$root/bench/history_on_wayland.sh" "$folder/kvz.db"
done
