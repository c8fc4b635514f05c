#!/usr/bin/env bash
# Every word of kvz-report's PDF lies inside the printed frame of its page and apart from every
# other word (a figure drawn past its cell runs into its neighbour's), on reports made with the
# longest values: a cut of almost twelve hours, real lengths of a year, a cause in three parts,
# a log and a target named with 60 characters; and on the ordinary reports.
# Usage: kvz_report_pdf_layout_test.sh KVZ_REPORT MAKE_DATABASE DATA_DIR
set -uo pipefail
report="$1"
make_database="$2"
data="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export LC_ALL=fr_FR.UTF-8
export QT_QPA_PLATFORM=offscreen
margin=42.52  # the report's 15 mm margins, in points

check_pdf() {  # name, pdf
  python3 "$here/pdf_word_boxes.py" "$2" "$margin" >"$work/$1.boxes" ||
    fail "$1: $(head -n 20 "$work/$1.boxes")"
}

# Sixty characters each, without a space to break at.
log_name="releve-de-la-ligne-internet-de-la-maison-principale-2012.log"
target="serveur-de-reference-du-fournisseur-d-acces.exemple-longs.fr"
[ "${#log_name}" -eq 60 ] && [ "${#target}" -eq 60 ] || fail "the fixture names are not 60 long"

mkdir "$work/longest"
cp "$data/longest.log" "$work/longest/$log_name"
"$make_database" "$work/longest/kvz.db" longest || fail "the longest values' database"
(cd "$work/longest" && "$report" "$log_name" --tz Europe/Paris --pdf out.pdf --target "$target" \
  >out.txt 2>err.txt) || fail "longest values: $(cat "$work/longest/err.txt")"
check_pdf longest "$work/longest/out.pdf"
pdftotext -raw "$work/longest/out.pdf" "$work/longest.txt"
for text in 31536000 31536002 42976 42978 "34 %" "$target"; do
  grep -qF -- "$text" "$work/longest.txt" || fail "longest values: the PDF lacks '$text'"
done

mkdir "$work/evidence"
cp "$data/evidence.log" "$work/evidence/kvz.log"
"$make_database" "$work/evidence/kvz.db" || fail "the evidence database"
(cd "$work/evidence" && "$report" --tz Europe/Paris --pdf out.pdf --target free.fr >/dev/null) ||
  fail "evidence: kvz-report failed"
check_pdf evidence "$work/evidence/out.pdf"

"$report" "$data/fr_mixed.log" --tz Europe/Paris --pdf "$work/mixed.pdf" >/dev/null ||
  fail "fr_mixed: kvz-report failed"
check_pdf mixed "$work/mixed.pdf"

cat "$work"/*.boxes | grep -F "words checked"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "every word of every page in place"
