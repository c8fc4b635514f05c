#!/usr/bin/env bash
# Runs kvz-report on data/evidence.log with the kvz.db the monitor's store writes for it (beside
# the log, then named with --db) and checks: the summary, CSV and JSON against the golden files,
# the JSON against its schema, the PDF's text through pdftotext, and the databases kvz-report
# must refuse (named) or leave aside (found beside the log), never changing them.
# Usage: kvz_report_database_test.sh KVZ_REPORT MAKE_DATABASE DATA_DIR SCHEMA
set -uo pipefail
report="$1"
make_database="$2"
data="$3"
schema="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_contains() {  # file, text
  grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}
expect_lacks() {  # file, text
  grep -qF -- "$2" "$1" && fail "$1 holds: $2"
}
valid_json() {  # file: checked against the schema, draft 2020-12
  python3 - "$schema" "$1" <<'PY' || fail "$1 does not follow the schema"
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2], encoding="utf-8")))
PY
}
summary_head() {  # output, golden: the summary without the lines naming the files written
  head -n "$(wc -l <"$2")" "$1"
}

export LC_ALL=fr_FR.UTF-8
export QT_QPA_PLATFORM=offscreen

mkdir "$work/line"
cp "$data/evidence.log" "$work/line/kvz.log"
"$make_database" "$work/line/kvz.db" || fail "the store could not write the fixture database"
sha256sum "$work/line/kvz.db" >"$work/db.sum"

# The database beside the log is read without being named.
(cd "$work/line" && "$report" --tz Europe/Paris --csv out.csv --json out.json --pdf out.pdf \
  --target free.fr >out.txt 2>err.txt)
status=$?
[ "$status" -eq 0 ] || fail "beside the log: exit $status: $(cat "$work/line/err.txt")"
summary_head "$work/line/out.txt" "$data/evidence.summary.txt" >"$work/summary.txt"
cmp -s "$work/summary.txt" "$data/evidence.summary.txt" ||
  fail "summary differs: $(diff "$work/summary.txt" "$data/evidence.summary.txt")"
cmp -s "$work/line/out.csv" "$data/evidence.csv" || fail "CSV differs"
cmp -s "$work/line/out.json" "$data/evidence.json" ||
  fail "JSON differs: $(diff "$work/line/out.json" "$data/evidence.json" | head -20)"
valid_json "$work/line/out.json"
expect_contains "$work/line/out.txt" "Fichier JSON écrit : out.json"

# The schema takes the causes the monitor writes and real moments only.
python3 - "$schema" "$work/line/out.json" <<'PY' || fail "the schema takes or refuses the wrong values"
import copy, json, sys
import jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
report = json.load(open(sys.argv[2], encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)
def with_value(where, value):
    changed = copy.deepcopy(report)
    target = changed
    for key in where[:-1]:
        target = target[key]
    target[where[-1]] = value
    return changed
cause = ["outages", 0, "cause"]
moment = ["outages", 0, "start"]
accepted = [(cause, "indéterminée : la box ne répond pas aux échos"),
            (cause, "mixte (réseau local 34 %, fournisseur 33 %, DNS 33 %)"),
            (cause, "inconnue"), (cause, None),
            (moment, "2012-02-29T23:59:59+01:00"), (moment, "2000-02-29T00:00:00-03:00")]
refused = [(cause, "la faute à pas de chance"), (cause, "mixte (météo 50 %, DNS 50 %)"),
           (cause, "indéterminée"), (cause, "mixte (fournisseur 101 %, DNS 0 %)"),
           (moment, "2011-02-29T08:00:00+01:00"), (moment, "1900-02-29T08:00:00+01:00"),
           (moment, "2012-04-31T08:00:00+02:00"), (moment, "2012-12-14T24:00:00+01:00"),
           (moment, "2012-12-14T08:60:00+01:00"), (moment, "2012-13-14T08:00:00+01:00"),
           (moment, "2012-12-14T08:00:00+25:00"), (["days", 0, "date"], "2012-12-32")]
wrong = [f"refused {v!r}" for w, v in accepted if not validator.is_valid(with_value(w, v))]
wrong += [f"accepted {v!r}" for w, v in refused if validator.is_valid(with_value(w, v))]
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PY

pdftotext -layout "$work/line/out.pdf" "$work/pdf.txt" || fail "pdftotext failed"
for text in "Causes partagées : aucun côté ne réunit les deux tiers des 5 coupures de cause connue" \
            "Coupures courtes (10 s ou moins, que le journal n'enregistre pas) : 3" \
            "Coupures en cours à l'arrêt de KVZ (absentes du journal) : 1" \
            "le 15/12/2012 à 20:59:20, au moins 00:00:40, cause : réseau local" \
            "Latence et pertes" \
            "Historique de la ligne du 14/12/2012"; do
  expect_contains "$work/pdf.txt" "$text"
done
# The quality page and the history page are both the history window's drawing, with its legend.
[ "$(grep -c "Aller-retour (ms) : médiane (trait), 95e centile et extrêmes" "$work/pdf.txt")" -ge 2 ] ||
  fail "PDF lacks the history's drawing on its quality page"
grep -qE '^ *4 +15/12/2012 10:00:00 +15/12/2012 10:00:12 +00:00:12 +de 11 à 13 s +mixte \(fournisseur 67 %, réseau local 33 %\)' "$work/pdf.txt" ||
  fail "PDF list lacks the mixed outage with its real length and cause"
grep -qE '^ *14/12/2012 +3 +00:01:40 +00:01:00 +12:00:00 +2 +12,5 +40,0 +31,11' "$work/pdf.txt" ||
  fail "PDF table lacks the short cuts, round trips and loss of the first day"
sha256sum -c --quiet "$work/db.sum" || fail "kvz-report changed the database"

# --from keeps the database's records of the period only.
(cd "$work/line" && "$report" --tz Europe/Paris --from 15/12/2012 >from.txt 2>err.txt)
[ $? -eq 0 ] || fail "--from: exit $?: $(cat "$work/line/err.txt")"
for text in "Base de données : kvz.db, 4 minutes enregistrées" \
            "Causes partagées : aucun côté ne réunit les deux tiers des 2 coupures de cause connue (fournisseur 0, réseau local 0, DNS 1, mixte 1, inconnue 0, absentes de la base 1)" \
            "Coupures courtes (10 s ou moins, que le journal n'enregistre pas) : 1"; do
  expect_contains "$work/line/from.txt" "$text"
done

# An outage across two nights' sleep: lost at 22:00 on 13 May, back on the 15th after 30 s awake,
# written "15/05/2024 22:00:00 00:00:30" before a stop line at 08:00 on the 15th. Without the
# database the lines around it put it on the latest day that fits, the 14th; with it, on the
# 13th, the moment the database holds.
mkdir "$work/sleep"
cp "$data/sleep.log" "$work/sleep/kvz.log"
"$report" "$work/sleep/kvz.log" --tz Europe/Paris --csv "$work/sleep/plain.csv" >/dev/null 2>&1 ||
  fail "sleep without a database: kvz-report failed"
grep -q '^14/05/2024;22:00:00;14/05/2024;22:00:30;30;' "$work/sleep/plain.csv" ||
  fail "sleep without a database: $(cat "$work/sleep/plain.csv")"
"$make_database" "$work/sleep/kvz.db" sleep || fail "the store could not write the sleep database"
"$report" "$work/sleep/kvz.log" --tz Europe/Paris --csv "$work/sleep/db.csv" >"$work/sleep/out.txt" 2>&1 ||
  fail "sleep with the database: kvz-report failed"
grep -q '^13/05/2024;22:00:00;13/05/2024;22:00:30;30;.*;fournisseur;' "$work/sleep/db.csv" ||
  fail "sleep with the database: $(cat "$work/sleep/db.csv")"
grep -qE '^13/05/2024 +1 ' "$work/sleep/out.txt" ||
  fail "sleep with the database: the 13th shows no outage: $(cat "$work/sleep/out.txt")"

# Named with --db, from elsewhere: the same report.
mkdir "$work/elsewhere"
cp "$data/evidence.log" "$work/elsewhere/kvz.log"
(cd "$work/elsewhere" && "$report" --tz Europe/Paris --db "$work/line/kvz.db" >out.txt 2>err.txt)
[ $? -eq 0 ] || fail "--db: exit $?: $(cat "$work/elsewhere/err.txt")"
summary_head "$work/elsewhere/out.txt" "$data/evidence.summary.txt" |
  sed 's|^Base de données : .*/line/kvz.db,|Base de données : kvz.db,|' >"$work/summary.txt"
cmp -s "$work/summary.txt" "$data/evidence.summary.txt" ||
  fail "--db summary differs: $(diff "$work/summary.txt" "$data/evidence.summary.txt")"

# Without a database the report is as it always was; its JSON follows the schema all the same.
(cd "$work/elsewhere" && "$report" --tz Europe/Paris --csv plain.csv --json plain.json >plain.txt 2>err.txt)
[ $? -eq 0 ] || fail "without a database: exit $?"
[ -s "$work/elsewhere/err.txt" ] && fail "without a database: something on stderr: $(cat "$work/elsewhere/err.txt")"
expect_lacks "$work/elsewhere/plain.txt" "Base de données"
head -c 200 "$work/elsewhere/plain.csv" | grep -q "Cause" && fail "without a database the CSV has a cause column"
valid_json "$work/elsewhere/plain.json"
cp "$data/fr_mixed.log" "$work/elsewhere/mixed.log"
"$report" "$work/elsewhere/mixed.log" --json "$work/elsewhere/mixed.json" >/dev/null 2>&1 ||
  fail "fr_mixed.log: --json failed"
valid_json "$work/elsewhere/mixed.json"

# A database found beside the log that cannot be read: said on stderr, the report goes on
# without it, the file is left as it was.
mkdir "$work/foreign"
cp "$data/evidence.log" "$work/foreign/kvz.log"
printf 'pas une base de données\n' >"$work/foreign/kvz.db"
cp "$work/foreign/kvz.db" "$work/foreign.copy"
(cd "$work/foreign" && "$report" --csv out.csv >out.txt 2>err.txt)
status=$?
[ "$status" -eq 0 ] || fail "foreign file beside the log: exit $status, expected 0"
[ "$(wc -l <"$work/foreign/err.txt")" -eq 1 ] || fail "foreign file beside the log: expected one line on stderr, got: $(cat "$work/foreign/err.txt")"
expect_contains "$work/foreign/err.txt" "kvz.db"
expect_contains "$work/foreign/err.txt" "Le rapport est fait sans elle."
expect_lacks "$work/foreign/out.txt" "Base de données"
cmp -s "$work/foreign/kvz.db" "$work/foreign.copy" || fail "the foreign file beside the log was changed"

# A KVZ database damaged past its first pages: found when read.
cp "$work/line/kvz.db" "$work/damaged.db"
size="$(stat -c %s "$work/damaged.db")"
dd if=/dev/urandom of="$work/damaged.db" bs=1 seek=4096 count=$((size - 4096)) conv=notrunc status=none
cp "$work/damaged.db" "$work/damaged.copy"

# Named with --db, a database that cannot be read is an error: one line, exit 1, no report.
for case in "missing:$work/no-such.db" "foreign:$work/foreign/kvz.db" "damaged:$work/damaged.db" \
            "folder:$work/line"; do
  name="${case%%:*}"
  path="${case#*:}"
  "$report" "$work/elsewhere/kvz.log" --db "$path" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 1 ] || fail "--db $name: exit $status, expected 1"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "--db $name: expected one error line, got: $(cat "$work/err.txt")"
  expect_contains "$work/err.txt" "kvz-report : "
  expect_contains "$work/err.txt" "« $path »"
  [ -s "$work/out.txt" ] && fail "--db $name: a report was printed"
done
cmp -s "$work/damaged.db" "$work/damaged.copy" || fail "the damaged database was changed"
[ -e "$work/no-such.db" ] && fail "--db created the missing database"

# An output over the database or the log is refused before anything is written.
"$report" "$work/line/kvz.log" --json "$work/line/kvz.db" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] || fail "--json over the database: expected exit 2"
expect_contains "$work/err.txt" "est la base à lire"
"$report" "$work/line/kvz.log" --db "$work/line/kvz.db" --csv "$work/line/kvz.db" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] || fail "--csv over the named database: expected exit 2"
"$report" "$work/line/kvz.log" --json "$work/line/kvz.log" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] || fail "--json over the log: expected exit 2"
expect_contains "$work/err.txt" "est le journal à lire"
"$report" "$work/line/kvz.log" --json "$work/no/such/dir/out.json" >/dev/null 2>"$work/err.txt"
[ $? -eq 1 ] || fail "unwritable JSON: expected exit 1"
expect_contains "$work/err.txt" "out.json"
sha256sum -c --quiet "$work/db.sum" || fail "the database was changed"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all kvz-report database checks passed"
