#!/usr/bin/env bash
# Runs kvz-report as a user would and checks what comes out: the exit codes and the single
# error line of a missing or unreadable log, the CSV, the PDF read back with pdftotext
# (page count and texts) and the PNG chart.
# Usage: kvz_report_program_test.sh KVZ_REPORT DATA_DIR
set -uo pipefail
report="$1"
data="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_contains() {  # file, text
  grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}

export LC_ALL=fr_FR.UTF-8
export QT_QPA_PLATFORM=offscreen

# A missing log: one error line naming the file, nothing on standard output, exit 1.
(cd "$work" && "$report" >out.txt 2>err.txt)
status=$?
[ "$status" -eq 1 ] || fail "missing kvz.log: exit $status, expected 1"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "missing kvz.log: expected one error line, got: $(cat "$work/err.txt")"
expect_contains "$work/err.txt" "kvz.log"
[ -s "$work/out.txt" ] && fail "missing kvz.log: something was printed: $(cat "$work/out.txt")"

# A log that is a folder, and one without read permission (root reads everything).
mkdir "$work/folder.log"
"$report" "$work/folder.log" >/dev/null 2>"$work/err.txt"
status=$?
[ "$status" -eq 1 ] || fail "folder as log: exit $status, expected 1"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "folder as log: expected one error line"
if [ "$(id -u)" -ne 0 ]; then
  cp "$data/fr_mixed.log" "$work/locked.log" && chmod 000 "$work/locked.log"
  "$report" "$work/locked.log" >/dev/null 2>"$work/err.txt"
  [ $? -eq 1 ] || fail "unreadable log: expected exit 1"
fi

# A wrong option: exit 2 and a hint.
"$report" --nonsense >/dev/null 2>"$work/err.txt"
status=$?
[ "$status" -eq 2 ] || fail "unknown option: exit $status, expected 2"
expect_contains "$work/err.txt" "--help"

# The full run: summary, CSV, PDF, PNG.
cp "$data/fr_mixed.log" "$work/kvz.log"
(cd "$work" && "$report" --csv out.csv --pdf out.pdf --png out.png --target free.fr >out.txt 2>err.txt)
status=$?
[ "$status" -eq 0 ] || fail "full run: exit $status: $(cat "$work/err.txt")"
head -n "$(wc -l <"$data/fr_mixed.summary.txt")" "$work/out.txt" | sed 's/^Rapport de surveillance KVZ : kvz.log$/Rapport de surveillance KVZ : fr_mixed.log/' >"$work/summary.txt"
cmp -s "$work/summary.txt" "$data/fr_mixed.summary.txt" || fail "summary differs: $(diff "$work/summary.txt" "$data/fr_mixed.summary.txt")"
cmp -s "$work/out.csv" "$data/fr_mixed.csv" || fail "CSV differs"

pages="$(pdfinfo "$work/out.pdf" | sed -n 's/^Pages: *//p')"
# A front page with the chart, the table per day with the list of outages, the timeline.
[ "$pages" = "3" ] || fail "PDF has $pages pages, expected 3"
pdftotext -layout "$work/out.pdf" "$work/pdf.txt" || fail "pdftotext failed"
for text in "Rapport de disponibilité de la ligne internet" \
            "Cible surveillée : free.fr" \
            "Période : du 14/12/2012 à 07:56:34 au 18/12/2012 à 12:00:00" \
            "Sessions de surveillance : 4, dont 1 terminée sans ligne d'arrêt" \
            "Coupures : 5, durée totale 02:06:55" \
            "Disponibilité de la ligne : 95,09 %" \
            "Lignes ignorées (illisibles) : 5" \
            "18/12/2012 : 1 coupure, 02:00:00 sans connexion" \
            "Coupures et durée sans connexion par jour" \
            "Détail par jour" \
            "Liste des coupures" \
            "Chronologie des coupures" \
            "Rapport kvz-report, page 3"; do
  expect_contains "$work/pdf.txt" "$text"
done
grep -qE '^ *3 +15/12/2012 23:59:50 +16/12/2012 00:00:20 +00:00:30' "$work/pdf.txt" || fail "PDF list lacks the outage across midnight"
# Every day in the table, with its figures.
grep -qE '^ *17/12/2012 +0 +00:00:00 +00:00:00 +12:00:00' "$work/pdf.txt" || fail "PDF table lacks the day without outage"
grep -qE '^ *15/12/2012 +1 +00:00:10 +00:00:10 +04:00:00' "$work/pdf.txt" || fail "PDF table lacks the day before midnight"

# Without --target the PDF says the log does not hold it.
(cd "$work" && "$report" --pdf bare.pdf >/dev/null 2>&1) || fail "PDF without target failed"
pdftotext "$work/bare.pdf" - | grep -qF "Cible surveillée : non indiquée" || fail "PDF does not say the target is unknown"

# An empty log still gives a one-page PDF.
: >"$work/empty.log"
"$report" "$work/empty.log" --pdf "$work/empty.pdf" >/dev/null 2>&1 || fail "empty log: PDF failed"
[ "$(pdfinfo "$work/empty.pdf" | sed -n 's/^Pages: *//p')" = "1" ] || fail "empty log: PDF is not one page"

# The PNG is a picture of the chart.
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "out.png is not a PNG"

# An output that cannot be written: one error line, exit 1.
"$report" "$work/kvz.log" --pdf "$work/no/such/dir/out.pdf" >/dev/null 2>"$work/err.txt"
status=$?
[ "$status" -eq 1 ] || fail "unwritable PDF: exit $status, expected 1"
expect_contains "$work/err.txt" "out.pdf"
"$report" "$work/kvz.log" --csv "$work/no/such/dir/out.csv" >/dev/null 2>"$work/err.txt"
[ $? -eq 1 ] || fail "unwritable CSV: expected exit 1"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all kvz-report program checks passed"
