#!/usr/bin/env bash
# The line's evidence, end to end, in the lab's box layout (LAB_TOPOLOGY=box, LAB_DNS_TTL=2; run
# through run-in-lab.sh): build/kvz on a private X server and build/kvz-watch beside it, both
# watching the test host's address, go through four cuts:
#   the box's uplink cut 15 s      one kvz.log record, cause "fournisseur"
#   the program's link cut 15 s    one record, cause "réseau local" (cable pulled at the box)
#   the box's uplink cut 4 s       a time-out with its cause, no record
#   the program's link down 4 s    a time-out, "réseau local" (its routes gone, as with the Wi-Fi
#                                  off), no record
# then kvz watches the host's name, as does a second kvz-watch, through two failures of the name
# service while the host answers:
#   SERVFAIL 15 s                  one record, cause "DNS" (once the cached answer expires)
#   silent 18 s                    one record, cause "DNS": the last address is echoed while
#                                  the lookup may answer (4 s), then the lookup has failed
# After each, kvz.db (read with the sqlite3 program) must hold that one outage with its kind, its
# seconds by cause and, for the uplink cuts, bounds that hold the real cut to within a second;
# at the end the minutes must count the lost echoes, the gateway losses and the failed lookups,
# every session be closed, and kvz-report show the causes in its CSV and PDF (pdftotext) and
# the responsibility in one sentence. Each cut is found in kvz.db by the moment its first
# unanswered probe was sent. About 2 minutes.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in evidence/);
#   KVZ_WATCH_PROGRAM (build/kvz-watch), KVZ_REPORT_PROGRAM (build/kvz-report).
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup evidence sqlite3 pdftotext
[ -n "${KVZ_LAB_BOX_ADDRESS:-}" ] || { echo "this test needs the lab's box layout (LAB_TOPOLOGY=box)" >&2; exit 1; }
[ "${KVZ_LAB_DNS_TTL:-300}" -le 3 ] ||
  { echo "this test needs answers with a short time to live (LAB_DNS_TTL=2)" >&2; exit 1; }
watch_program="${KVZ_WATCH_PROGRAM:-$(dirname "$program")/kvz-watch}"
report_program="${KVZ_REPORT_PROGRAM:-$(dirname "$program")/kvz-report}"
for tool in "$watch_program" "$report_program"; do [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }; done

watch_pids=()
finish() {
  box_uplink up
  box_lan up >/dev/null 2>&1
  dns_mode relay
  local pid
  for pid in "${watch_pids[@]}"; do kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  drv_cleanup
}
trap finish EXIT

records() { log_records "$1"; }
sql() { sqlite3 -readonly -batch -noheader -separator '|' "$1/kvz.db" "$2"; }

# The outage of a cut in DIR/kvz.db, once written: its first unanswered probe sent between FROM
# and TO (ms since 1970), ended. Prints "kind|local|provider|dns|last answered|first unanswered|
# last unanswered|first answered" (empty when none came within 6 s; "many" when more than one).
cut_outage() { # cut_outage DIR FROM TO
  local rows _
  for _ in $(seq 30); do
    rows="$(sql "$1" "SELECT kind, local_network_seconds, provider_seconds, name_service_seconds,
        last_answered_sent_at, first_unanswered_sent_at, last_unanswered_sent_at,
        first_answered_sent_at FROM outages WHERE detected_up_at IS NOT NULL
        AND first_unanswered_sent_at BETWEEN $2 AND $3" 2>/dev/null)"
    case "$(grep -c . <<<"$rows")" in
      0) sleep 0.2 ;;
      1) echo "$rows"; return ;;
      *) echo many; return ;;
    esac
  done
}

# check_cut WHO DIR WHAT KIND CAUSE CUT BACK [bounds]: one outage of KIND (outage, time-out)
# for the cut made by the command run over CUT and undone by the one run over BACK (each
# "START,END" in ms), all its unanswered seconds of CAUSE (local, provider, dns); with "bounds",
# the probes bound both ends of the real cut to within a second. (The switch happens somewhere
# while its command runs, which on a busy machine can take longer than a probe's answer.)
# The outage is looked for from a second before the cut to LATE ms after it (the name service's
# failure shows once the cached answer expires).
check_cut() {
  local who="$1" dir="$2" what="$3" kind="$4" cause="$5" bounds="${8:-}"
  local cut cut_done back back_done
  IFS=, read -r cut cut_done <<<"$6"
  IFS=, read -r back back_done <<<"$7"
  local late=3000
  [ "$cause" = dns ] && late=8000
  local row
  row="$(cut_outage "$dir" $((cut - 1000)) $((cut + late)))"
  if [ -z "$row" ] || [ "$row" = many ]; then
    fail "$who, $what: ${row:-no} outage in kvz.db for the cut: $(sql "$dir" 'SELECT * FROM outages')"
    return
  fi
  note "$who, $what: kvz.db row $row (cut at $cut..$cut_done, back at $back..$back_done)"
  local stored lan_s provider_s dns_s last_ok first_lost last_lost first_ok
  IFS='|' read -r stored lan_s provider_s dns_s last_ok first_lost last_lost first_ok <<<"$row"
  [ "$stored" = "$kind" ] || fail "$who, $what: kind '$stored', expected '$kind'"
  local -A by_cause=([local]="$lan_s" [provider]="$provider_s" [dns]="$dns_s")
  local name
  for name in local provider dns; do
    if [ "$name" = "$cause" ]; then
      [ "${by_cause[$name]}" -gt 0 ] || fail "$who, $what: no $name seconds ($row)"
    else
      [ "${by_cause[$name]}" = 0 ] || fail "$who, $what: ${by_cause[$name]} $name seconds ($row)"
    fi
  done
  [ "$bounds" = bounds ] || return
  # An echo answered 20 ms after its sending; the switch takes a few ms: 100 ms either side.
  # A busy machine may space two probes by more than the second, hence 1.5 s between bounds.
  [ -n "$last_ok" ] && [ "$last_ok" -le $((cut_done + 100)) ] && [ "$first_lost" -ge $((cut - 100)) ] &&
    [ $((first_lost - ${last_ok:-0})) -le 1500 ] ||
    fail "$who, $what: the start bounds $last_ok..$first_lost do not hold the cut at $cut"
  [ -n "$first_ok" ] && [ "$last_lost" -le $((back_done + 100)) ] && [ "$first_ok" -ge $((back - 100)) ] &&
    [ $((${first_ok:-0} - last_lost)) -le 1500 ] ||
    fail "$who, $what: the end bounds $last_lost..$first_ok do not hold the cut's end at $back"
}

# ---- the programs -------------------------------------------------------------------------------
# kvz-watch on the host's address beside the window; a second kvz-watch on the host's name joins
# them for the name service's failures. (With answers living 2 s, a name would not show the
# other cuts' causes: behind the box, the name service goes silent with the uplink, and the
# last address does not answer either, so those cuts are the box's or the provider's anyway.)
watch_pids=()
start_watch() { # start_watch DIR TARGET
  mkdir -p "$1"
  LC_ALL=fr_FR.UTF-8 "$watch_program" --target "$2" --log-dir "$1" >"$1/events" 2>"$1/errors" &
  watch_pids+=("$!")
}
drv_start_x || exit 1
watch_dir="$drv_work/watch"
name_dir="$drv_work/watch-name"
start_watch "$watch_dir" "$KVZ_LAB_HOST"
drv_start_program "$program" || exit 1
set_target "$KVZ_LAB_HOST"
wait_colour lime 8 || { fail "no lime status for $KVZ_LAB_HOST ($(colour))"; exit 1; }
sleep 2
[ -s "$drv_work/kvz.db" ] || fail "no kvz.db beside kvz.log"
[ -s "$watch_dir/kvz.db" ] || fail "kvz-watch made no kvz.db beside its kvz.log"
declare -A base
base[$drv_work]="$(records "$drv_work")" base[$watch_dir]="$(records "$watch_dir")"

# Returns at a moment 150 ms or more away from every probe of the programs, which each send one
# a second at a phase of their own: their echoes' arrivals at the host over a second give the
# phases. (A cut of the program's link that takes effect between a probe's gateway reply and
# its target's reply, 20 ms later, rightly makes that second "fournisseur"; and switching a
# link takes the ip command some milliseconds.)
between_probes() {
  local arrivals=() seen count end t a ok
  seen="$(responder_echoes)"
  end=$(($(now_ms) + 1050))
  while [ "$(now_ms)" -lt "$end" ]; do
    count="$(responder_echoes)"
    [ "$count" != "$seen" ] && arrivals+=("$(now_ms)") && seen="$count"
    sleep 0.01
  done
  end=$(($(now_ms) + 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    t="$(now_ms)" ok=1
    for a in "${arrivals[@]}"; do
      a=$(((t - a) % 1000))
      [ "$a" -lt 150 ] || [ "$a" -gt 850 ] && ok=0
    done
    [ "$ok" = 1 ] && return 0
    sleep 0.01
  done
}
# make_cut WHAT SECONDS DOWN UP: a cut of SECONDS made by the commands DOWN and UP; sets $cut and
# $back (ms since 1970, as each command starts), $cut_span and $back_span (each command's
# "START,END") and waits for the window to turn lime again.
make_cut() {
  local what="$1" seconds="$2" down="$3" up="$4"
  between_probes
  cut="$(now_ms)"
  $down
  cut_span="$cut,$(now_ms)"
  sleep_until $((cut + seconds * 1000))
  back="$(now_ms)"
  $up
  back_span="$back,$(now_ms)"
  wait_colour lime 6 || fail "$what: no lime status after the cut ($(colour))"
  sleep 1.5
  shot "$what"
}
expect_records() { # expect_records WHAT DIR NEW_RECORDS: since the first cut
  local got
  got="$(($(records "$2") - base[$2]))"
  [ "$got" = "$3" ] || fail "$1: $2/kvz.log holds $got new records, expected $3"
}

# ---- the box's uplink cut 15 s: "fournisseur" -------------------------------------------------
make_cut uplink-15s 15 "box_uplink down" "box_uplink up"
uplink_cut="$cut"
expect_records "uplink cut" "$drv_work" 1
expect_records "uplink cut" "$watch_dir" 1
check_cut kvz "$drv_work" "uplink cut" outage provider "$cut_span" "$back_span" bounds
check_cut kvz-watch "$watch_dir" "uplink cut" outage provider "$cut_span" "$back_span" bounds

# ---- the program's link cut 15 s at the box: "réseau local" -----------------------------------
make_cut link-15s 15 "box_lan down" "box_lan up"
local_cut="$cut"
expect_records "link cut" "$drv_work" 2
expect_records "link cut" "$watch_dir" 2
# (The box's address is resolved again up to a second after the link is back: only the start is
# bounded to the second.)
check_cut kvz "$drv_work" "link cut" outage local "$cut_span" "$back_span"
check_cut kvz-watch "$watch_dir" "link cut" outage local "$cut_span" "$back_span"

# ---- the box's uplink cut 4 s: a time-out, no record ------------------------------------------
make_cut uplink-4s 4 "box_uplink down" "box_uplink up"
expect_records "4 s cut" "$drv_work" 2
expect_records "4 s cut" "$watch_dir" 2
check_cut kvz "$drv_work" "4 s cut" time-out provider "$cut_span" "$back_span" bounds
check_cut kvz-watch "$watch_dir" "4 s cut" time-out provider "$cut_span" "$back_span" bounds

# ---- the program's own link down 4 s: its routes go (Wi-Fi off), "réseau local" ----------------
# (No route: the gateway echo is not sent at all, where the cut at the box left it unanswered.)
make_cut link-down-4s 4 "link down" "link up"
expect_records "link down" "$drv_work" 2
expect_records "link down" "$watch_dir" 2
check_cut kvz "$drv_work" "link down" time-out local "$cut_span" "$back_span"
check_cut kvz-watch "$watch_dir" "link down" time-out local "$cut_span" "$back_span"

# ---- the name service failing while the host answers ----------------------------------------
set_target "$KVZ_LAB_NAME_FAST"
start_watch "$name_dir" "$KVZ_LAB_NAME_FAST"
wait_colour lime 8 || fail "no lime status for $KVZ_LAB_NAME_FAST ($(colour))"
sleep 3 # longer than the answers' time to live: the program has asked again since the change
base[$name_dir]="$(records "$name_dir")"
# SERVFAIL for every name, as a box's resolver answers once its upstream is gone: each lookup
# fails once the cached answer expires (within LAB_DNS_TTL s), and the last address answers.
make_cut dns-servfail-15s 15 "dns_mode servfail" "dns_mode relay"
dns_cut="$cut"
expect_records "failing name service" "$drv_work" 3
expect_records "failing name service" "$name_dir" 1
expect_records "failing name service" "$watch_dir" 2
check_cut kvz "$drv_work" "failing name service" outage dns "$cut_span" "$back_span"
check_cut kvz-watch "$name_dir" "failing name service" outage dns "$cut_span" "$back_span"

# Silent: the last address is echoed while the lookup may still answer (4 s), then the lookup is
# a failed one and the last address still answers: an outage of the name service, found up to
# 6 s after the cut (the cached answer's 2 s and the 4 s of silence), hence a longer cut.
sleep 3
make_cut dns-silent-18s 18 "dns_mode silent" "dns_mode relay"
silent="$cut"
expect_records "silent name service" "$drv_work" 4
expect_records "silent name service" "$name_dir" 2
check_cut kvz "$drv_work" "silent name service" outage dns "$cut_span" "$back_span"
check_cut kvz-watch "$name_dir" "silent name service" outage dns "$cut_span" "$back_span"

# ---- stop: the minutes and the sessions ---------------------------------------------------------
kill -TERM "$kvz_pid" "${watch_pids[@]}"
wait "$kvz_pid" "${watch_pids[@]}" 2>/dev/null
kvz_pid="" watch_pids=()
# check_minutes WHO DIR LOST GATEWAY_DOWN LOOKUPS: the minutes count at least LOST lost echoes,
# GATEWAY_DOWN seconds with the gateway lost or not sent (no route), LOOKUPS failed lookups
# (exactly none when LOOKUPS is 0); every session closed.
check_minutes() {
  local who="$1" dir="$2" sent lost gateway_sent gateway_lost lookups
  IFS='|' read -r sent lost gateway_sent gateway_lost lookups <<<"$(sql "$dir" \
    "SELECT SUM(echoes_sent), SUM(echoes_lost), SUM(gateway_sent), SUM(gateway_lost),
     SUM(lookup_failures) FROM minutes")"
  note "$who: minutes: $sent echoes, $lost lost, gateway $gateway_sent sent $gateway_lost lost, $lookups failed lookups"
  # (Every session had more than 10 answered seconds.)
  [ "${sent:-0}" -ge $((${lost:-0} + 10)) ] || fail "$who: the minutes count ${sent:-no} echoes sent, $lost lost"
  [ "${lost:-0}" -ge "$3" ] || fail "$who: the minutes count ${lost:-no} lost echoes, expected $3 or more"
  # (Through the link cut the gateway echo is lost, or not sent if the route is judged gone.)
  [ $((${gateway_lost:-0} + ${sent:-0} - ${gateway_sent:-0})) -ge "$4" ] &&
    [ "${gateway_lost:-0}" -lt $((${gateway_sent:-0} / 2)) ] ||
    fail "$who: gateway $gateway_lost lost of $gateway_sent sent, $sent probes, expected $4 down"
  if [ "$5" = 0 ]; then
    [ "${lookups:-0}" = 0 ] || fail "$who: the minutes count $lookups failed lookups of an address"
  else
    [ "${lookups:-0}" -ge "$5" ] || fail "$who: the minutes count ${lookups:-no} failed lookups, expected $5 or more"
  fi
  [ "$(sql "$dir" 'SELECT COUNT(*) FROM sessions WHERE stopped_at IS NULL')" = 0 ] ||
    fail "$who: a session is not closed: $(sql "$dir" 'SELECT * FROM sessions')"
}
# Lost: 13 s of each 15 s cut at least, 3 of each 4 s one, 11 of each failure of the name
# service; the gateway down through the two cuts of the program's link.
check_minutes kvz "$drv_work" $((13 + 13 + 3 + 3 + 11 + 9)) $((13 + 3)) 20
check_minutes kvz-watch "$watch_dir" $((13 + 13 + 3 + 3)) $((13 + 3)) 0
check_minutes "kvz-watch (name)" "$name_dir" 20 0 20

# ---- kvz-report: the causes in the CSV and the PDF ----------------------------------------------
# csv_cause CSV LOG_RECORD: the outage table's row of that kvz.log record (date and start), and
# whether one of its fields is the cause.
expect_csv_cause() { # expect_csv_cause WHO CSV RECORD CAUSE
  local date start row
  read -r date start _ <<<"$3"
  row="$(tr -d '\r' <"$2" | grep -F "$date;$start;")"
  if [ -z "$row" ]; then
    fail "$1: no CSV row for the record '$3': $(cat "$2")"
  elif ! tr ';' '\n' <<<"$row" | grep -qxF -- "$4"; then
    fail "$1: the CSV row of '$3' does not give the cause '$4': $row"
  fi
}
# report_case WHO DIR CAUSES SENTENCE [ARG...]: kvz-report (with ARGs) in DIR; the outage table
# of its CSV and PDF gives the causes of the last kvz.log records, CAUSES in order (separated by
# commas); its summary and PDF state SENTENCE.
report_case() {
  local who="$1" dir="$2" sentence="$4" causes
  IFS=, read -r -a causes <<<"$3"
  shift 4
  (cd "$dir" && LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen "$report_program" "$@" \
    --csv out.csv --pdf out.pdf >summary.txt 2>report.err) ||
    { fail "$who: kvz-report failed: $(cat "$dir/report.err")"; return; }
  local recs
  mapfile -t recs < <(tr -d '\r' <"$dir/kvz.log" | grep -E "^$date_re $time_re $time_re\$" |
    tail -n "${#causes[@]}")
  pdftotext -layout "$dir/out.pdf" "$dir/pdf.txt" || { fail "$who: pdftotext failed"; return; }
  local i start
  for i in "${!causes[@]}"; do
    expect_csv_cause "$who" "$dir/out.csv" "${recs[$i]}" "${causes[$i]}"
    read -r _ start _ <<<"${recs[$i]}"
    grep -F "$start" "$dir/pdf.txt" | grep -qF "${causes[$i]}" ||
      fail "$who: the PDF gives no '${causes[$i]}' beside the outage of $start: $(grep -F "$start" "$dir/pdf.txt")"
  done
  grep -qF "$sentence" "$dir/summary.txt" ||
    fail "$who: the summary does not say '$sentence': $(cat "$dir/summary.txt")"
  grep -qF "$sentence" "$dir/pdf.txt" ||
    fail "$who: the PDF does not say '$sentence': $(grep -i coupure "$dir/pdf.txt")"
}
# (No side holds two thirds of the known causes: the sentence blames none.)
report_case kvz "$drv_work" "fournisseur,réseau local,DNS,DNS" \
  "Causes partagées : aucun côté ne réunit les deux tiers des 4 coupures"
report_case kvz-watch "$watch_dir" "fournisseur,réseau local" \
  "Causes partagées : aucun côté ne réunit les deux tiers des 2 coupures" --db "$watch_dir/kvz.db" kvz.log
# (The two 4 s cuts; kvz-watch started on an address that answered, so no other.)
grep -qF "Coupures courtes (10 s ou moins, que le journal n'enregistre pas) : 2" "$watch_dir/summary.txt" ||
  fail "kvz-watch: the summary does not count the two short cuts: $(grep -i courte "$watch_dir/summary.txt")"
note "cuts at $uplink_cut (uplink), $local_cut (link), $dns_cut (name service), $silent (silent)"

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$drv_work/kvz.out" "$watch_dir/errors" "$name_dir/errors" >&2
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "the evidence of each cut is where it should be; screenshots in $shots"
