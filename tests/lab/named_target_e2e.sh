#!/usr/bin/env bash
# The whole program watching a NAME served by the lab's DNS (answers with a TTL of minutes), on a
# private X server with a notification area, inside the lab's program namespace (run-in-lab.sh):
# a 15 s cut of the line while the name service answers NXDOMAIN, SERVFAIL or nothing, a cut
# that takes the name service down with the link for good, and a start while the link is down.
# Each cut must show "Déconnexion" within 3 s, then one outage record of the cut's length, and
# the counters at 1. Each case starts the program afresh in a working folder of its own.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS as for monitoring_e2e.sh (screenshots in named/).
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup named trayer
cases_dir=""
finish() {
  ip link set dev "$KVZ_LAB_LINK" up 2>/dev/null
  dns_mode relay
  drv_cleanup
  [ -n "$cases_dir" ] && rm -rf -- "$cases_dir"
}
trap finish EXIT

records() { log_records; }


drv_start_x || exit 1
base_work="$drv_work"
cases_dir="$(mktemp -d /tmp/kvz-named.XXXXXX)"
drv_start_tray

start_case() { # start_case NAME: the program, afresh, in a folder of its own
  drv_work="$cases_dir/$1"
  mkdir -p "$drv_work"
  drv_start_program "$program" || return 1
  tray="$(wait_window "Orvatel KVZ" 8 64 5)" || { fail "$1: no tray icon"; return 1; }
  note_counters
}
# The counters' glyphs now, to compare with later. (The lab's name service does not know the
# default target, so a start there is a failure, and the change to a lab name a time-out, whose
# evaluation draws the counters for the first time.)
note_counters() {
  declare -gA before
  for label in "${!counter[@]}"; do before[$label]="$(glyph "$label")"; done
}
stop_case() {
  kill -TERM "$kvz_pid" 2>/dev/null
  wait "$kvz_pid" 2>/dev/null
  kvz_pid=""
}

# check_outage WHAT CUT_START_CLOCK CUT_MS: one disconnection, one internet problem, counted once
# and recorded once with the cut's length.
check_outage() {
  local what="$1" cut_clock="$2" cut_ms="$3" events record down length cut_s
  events="$(event_list)"
  [ "$(grep -cE "^Déconnexion $date_re $time_re\$" <<<"$events")" = 1 ] ||
    fail "$what: not one disconnection line in: $events"
  [ "$(grep -cE "^Reconnexion $date_re $time_re \([0-9:]+\) Problème internet \?\$" <<<"$events")" = 1 ] ||
    fail "$what: not one internet-problem line in: $events"
  if [[ "$(grep -E '^Déconnexion ' <<<"$events")" =~ ($time_re)$ ]]; then
    local late=$(($(seconds_of "${BASH_REMATCH[1]}") - $(seconds_of "$cut_clock")))
    note "$what: \"Déconnexion\" ${late} s after the cut"
    [ "$late" -ge 0 ] && [ "$late" -le 3 ] || fail "$what: \"Déconnexion\" ${late} s after the cut"
  fi
  if [ "$(records)" != 1 ]; then
    fail "$what: kvz.log holds $(records) records: $(cat -A "$drv_work/kvz.log")"
  else
    record="$(tr -d '\r' <"$drv_work/kvz.log" | grep -E "^$date_re $time_re $time_re\$")"
    [[ "$record" =~ ($time_re)\ ($time_re)$ ]]
    down="$(seconds_of "${BASH_REMATCH[1]}")"
    length="$(seconds_of "${BASH_REMATCH[2]}")"
    cut_s=$(((cut_ms + 500) / 1000))
    note "$what: record '$record', real cut ${cut_ms} ms"
    [ $((length - cut_s)) -le 2 ] && [ $((cut_s - length)) -le 2 ] ||
      fail "$what: recorded length ${length} s, real cut ${cut_ms} ms"
    [ $((down - $(seconds_of "$cut_clock"))) -le 3 ] && [ "$down" -ge "$(seconds_of "$cut_clock")" ] ||
      fail "$what: recorded down time ${BASH_REMATCH[1]}, cut at $cut_clock"
  fi
  # The counters: three show the same new figure (one outage), the time-outs are unchanged.
  [ "$(glyph Label3)" != "${before[Label3]}" ] || fail "$what: the disconnection counter still shows 0"
  [ "$(glyph Label5)" != "${before[Label5]}" ] || fail "$what: the daily counter still shows 0"
  [ "$(glyph Label5)" = "$(glyph Label9)" ] || fail "$what: the daily and session counters differ"
  [ "$(glyph Label7)" = "${before[Label7]}" ] || fail "$what: the time-out counter changed"
}

# cut_case NAME DNS_MODE KIND: a 15 s cut (KIND drop: the host stops answering; link: the link
# goes down, and the name service with it for good) while the name service is in DNS_MODE.
cut_case() {
  local name="$1" dns="$2" kind="$3"
  start_case "$name" || return
  set_target "$KVZ_LAB_NAME_FAST"
  wait_colour lime 8 || { fail "$name: no lime status for $KVZ_LAB_NAME_FAST ($(colour))"; stop_case; return; }
  sleep 2
  note_counters
  local cut_ms cut_clock start
  dns_mode "$dns"
  start="$(now_ms)"
  cut_clock="$(date +%T)"
  if [ "$kind" = link ]; then link down; else mode drop; fi
  wait_colour red 3 || fail "$name: no red status within 3 s of the cut"
  [ "$(tray_colour)" = red ] || fail "$name: the tray icon is $(tray_colour) during the cut"
  sleep_until $((start + 15000))
  if [ "$kind" = link ]; then link up; else mode "reply $KVZ_LAB_REPLY_DELAY_MS"; fi
  cut_ms=$(($(now_ms) - start))
  [ "$kind" = link ] || dns_mode relay  # a dead name service stays dead
  wait_colour lime 5 || fail "$name: no lime status after the cut ($(colour))"
  [ "$(tray_colour)" = lime ] || fail "$name: the tray icon is $(tray_colour) after the cut"
  sleep 1.2
  shot "$name"
  check_outage "$name" "$cut_clock" "$cut_ms"
  stop_case
  dns_mode relay
}

cut_case nxdomain nxdomain drop
cut_case servfail servfail drop
cut_case silent silent drop
cut_case dead-with-the-link silent link

# ---- started with the link down, a named target ---------------------------------------------
link down
start_case started-down || exit 1
started_clock="$(date +%T)"
start="$(now_ms)"
wait_colour red 3 || fail "started down: no red status"
set_target "$KVZ_LAB_NAME_FAST"
sleep 2
text="$(status_text)"
[ "$text" = "Erreur. L'hôte est sans doute injoignable." ] || fail "started down: status text '$text'"
[ -z "$(event_list)" ] || fail "started down: the event list is not empty: $(event_list)"
sleep_until $((start + 13000))
link up
wait_colour lime 5 || fail "started down: no lime status once the link is up ($(colour))"
sleep 1.2
shot started-down
events="$(event_list)"
first="$(head -n 1 <<<"$events")"
[[ "$first" =~ ^Reconnexion\ $date_re\ $time_re\ \([0-9:]+\)\ Problème\ internet\ \?$ ]] ||
  fail "started down: the first event line is '$first', not a reconnection: $events"
grep -q '^Etat connecté' <<<"$events" && fail "started down: a connected line: $events"
[ "$(records)" = 1 ] || fail "started down: kvz.log holds $(records) records"
# (The labels are first drawn by this evaluation, so the time-out counter, still 0, is the
# reference: same size and font as the daily and session counters.)
[ "$(glyph Label5)" = "$(glyph Label9)" ] || fail "started down: the daily and session counters differ"
[ "$(glyph Label5)" != "$(glyph Label7)" ] || fail "started down: the daily counter shows 0"
[ "$(glyph Label3)" != "${before[Label3]}" ] || fail "started down: the disconnection counter is unchanged"
note "started down at $started_clock: $first"
stop_case
drv_work="$base_work"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "the named target behaved as expected; screenshots in $shots"
