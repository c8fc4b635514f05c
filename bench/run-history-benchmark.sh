#!/usr/bin/env bash
# run-history-benchmark.sh [DAYS]: the history window's figures on a simulated year (or DAYS
# days) of kvz.db, made by kvz-report's year generator. Needs build/kvz_history_bench and
# build/kvz_report_year_evidence (and build/kvz_history_live_bench); no network, no root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVZ_BUILD_DIR:-$root/build}"
days="${1:-365}"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
echo "making $days days of kvz.db..."
"$build/kvz_report_year_evidence" "$folder" "$days"
ls -l "$folder/kvz.db"
QT_QPA_PLATFORM=offscreen "$build/kvz_history_bench" "$folder/kvz.db"
# The main window alone and with the history open, on fake echoes (no packet is sent).
QT_QPA_PLATFORM=offscreen "$build/kvz_history_live_bench" "$folder/kvz.db"
# What stays once the window is closed, with the main window running (on fake echoes).
QT_QPA_PLATFORM=offscreen "$build/kvz_history_closed_bench" --mappings "$folder/kvz.db"
