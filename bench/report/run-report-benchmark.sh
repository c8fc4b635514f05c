#!/usr/bin/env bash
# Times a full kvz-report run on a generated 1,000,000-line kvz.log and prints the elapsed
# time, the CPU time and the peak memory (maximum resident set size) of: the summary alone,
# with the CSV, with the JSON, with the PDF, then with all the outputs, beside one awk pass over
# the same log. The aim: the summary within the awk pass's time, the CSV and the PDF each under
# one second, the JSON within 1.5 times the CSV's time, memory under 50 MB whatever the number of
# lines.
# On a machine busy with other work, the CPU time is the steadier figure.
# Usage: run-report-benchmark.sh [BUILD_DIR] [LINES]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
lines="${2:-1000000}"
report="$build/kvz-report"
[ -x "$report" ] || { echo "build kvz-report first: cmake --build $build --target kvz-report" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/report/make-large-log.sh" "$work/kvz.log" "$lines"
echo "log: $(wc -l <"$work/kvz.log") lines, $(( $(stat -c %s "$work/kvz.log") / 1024 / 1024 )) MiB"

export LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen
measure() {  # label, arguments...
  local label="$1"; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$report" "$work/kvz.log" "$@" >"$work/out.txt" 2>/dev/null
  read -r seconds user system kilobytes <"$work/time.txt"
  LC_ALL=C awk -v label="$label" -v s="$seconds" -v u="$user" -v y="$system" -v kb="$kilobytes" 'BEGIN {
    printf "%-28s %5.2f s elapsed (%5.2f s CPU)  %5.1f MB peak memory", label, s, u + y, kb / 1024
    print (s >= 1 || kb >= 50 * 1024) ? "  (over the aim of 1 s and 50 MB)" : ""
  }'
}
# The first run warms the page cache so every run reads the log from memory alike.
"$report" "$work/kvz.log" >/dev/null 2>&1
# The yardstick for the summary: one awk pass that splits every line into fields.
/usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
  env LC_ALL=C awk '{ days[$1]++ } END { print length(days) }' "$work/kvz.log" >/dev/null
read -r seconds user system kilobytes <"$work/time.txt"
LC_ALL=C awk -v s="$seconds" -v u="$user" -v y="$system" -v kb="$kilobytes" 'BEGIN {
  printf "%-28s %5.2f s elapsed (%5.2f s CPU)  %5.1f MB peak memory\n", "one awk pass", s, u + y, kb / 1024
}'
measure "summary"
measure "summary + CSV" --csv "$work/out.csv"
csv_seconds="$seconds"
measure "summary + JSON" --json "$work/out.json"
LC_ALL=C awk -v j="$seconds" -v c="$csv_seconds" 'BEGIN {
  printf "JSON against CSV: %.2f times the time%s\n", j / c, (j > 1.5 * c) ? "  (over the aim of 1.5)" : ""
}'
measure "summary + PDF" --pdf "$work/out.pdf"
measure "summary + CSV + PDF + PNG" --csv "$work/out.csv" --pdf "$work/out.pdf" --png "$work/out.png"
grep -E '^(Coupures|Lignes ignorées)' "$work/out.txt"
echo "CSV: $(( $(wc -l <"$work/out.csv") - 1 )) outages; PDF: $(pdfinfo "$work/out.pdf" 2>/dev/null | sed -n 's/^Pages: *//p') pages"
