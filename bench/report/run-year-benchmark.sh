#!/usr/bin/env bash
# Times kvz-report on a year of evidence (bench/report/make_year_evidence.cpp: 525,600 minute
# rows, 7,300 outages in kvz.log and kvz.db, 10,950 time-outs in kvz.db) and prints the elapsed
# time, the CPU time and the peak memory of: the log alone, the summary with the database, the
# summary with --json, and with the PDF. The aim: under 1 s for the summary and the JSON.
# On a machine busy with other work, the CPU time is the steadier figure.
# Usage: run-year-benchmark.sh [BUILD_DIR] [DAYS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"  # absolute: the runs change folder
days="${2:-365}"
report="$build/kvz-report"
maker="$build/kvz_report_year_evidence"
for program in "$report" "$maker"; do
  [ -x "$program" ] || { echo "build it first: cmake --build $build --target kvz-report kvz_report_year_evidence" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/year" "$work/log-only"
start=$(date +%s.%N)
"$maker" "$work/year" "$days"
LC_ALL=C awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "made in %.1f s: ", e - s }'
echo "kvz.log $(wc -l <"$work/year/kvz.log") lines, kvz.db $(( $(stat -c %s "$work/year/kvz.db") / 1024 / 1024 )) MiB"
cp "$work/year/kvz.log" "$work/log-only/kvz.log"

export LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen
measure() {  # label, folder, arguments...
  local label="$1" folder="$2"; shift 2
  (cd "$folder" && /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$report" --tz UTC "$@" >"$work/out.txt" 2>"$work/err.txt") ||
    { echo "$label: kvz-report failed: $(cat "$work/err.txt")" >&2; exit 1; }
  read -r seconds user system kilobytes <"$work/time.txt"
  LC_ALL=C awk -v label="$label" -v s="$seconds" -v u="$user" -v y="$system" -v kb="$kilobytes" 'BEGIN {
    printf "%-30s %5.2f s elapsed (%5.2f s CPU)  %5.1f MB peak memory\n", label, s, u + y, kb / 1024
  }'
}
# The first run warms the page cache so every run reads the files from memory alike.
(cd "$work/year" && "$report" --tz UTC >/dev/null 2>&1)
measure "log alone (no kvz.db)" "$work/log-only"
measure "summary with kvz.db" "$work/year"
measure "summary + JSON with kvz.db" "$work/year" --json out.json
measure "summary + PDF with kvz.db" "$work/year" --pdf out.pdf
grep -E '^(Coupures|Base de données|[0-9]+ coupures sur|Causes)' "$work/out.txt"
echo "JSON: $(( $(stat -c %s "$work/year/out.json") / 1024 )) KiB; PDF: $(pdfinfo "$work/year/out.pdf" 2>/dev/null | sed -n 's/^Pages: *//p') pages"
