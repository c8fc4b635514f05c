#!/usr/bin/env bash
# The window's verdicts on a fast home network, as a black box inside the lab's pair layout
# (run-in-lab.sh), in one run of build/kvz on a private X server:
# - the lab's host answering at once (well under a millisecond, as a box on Ethernet does),
#   watched for a minute: lime at every look, "0,00" shown, the event list unchanged, kvz.log
#   holding its start line only; kvz-watch watching the same host that minute beside it:
#   kvz_line_up 1 at every look, connected once, nothing lost, nothing in kvz.log or kvz.db;
# - targets that can never be watched (IPv6 addresses, a name with an IPv6 address only, a
#   name that does not exist, malformed ones): the status says why in red, the event list and
#   kvz.log unchanged;
# - 127.0.0.1 and the program's own lab address typed in the target box: red with "Erreur.
#   L'hôte est sans doute injoignable." (this machine answering proves nothing about the line,
#   as the help warns): one disconnection, still going when the program stops;
# then, once stopped, kvz.db holds that disconnection and no other outage of the line.
#   KVZ_PROGRAM, KVZ_X_TOOL, KVZ_E2E_SHOTS   as for monitoring_e2e.sh
#   KVZ_WATCH_PROGRAM                        kvz-watch (default: beside the program)
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup window-verdicts sqlite3 getent curl
watch_program="${KVZ_WATCH_PROGRAM:-$(dirname "$program")/kvz-watch}"
[ -x "$watch_program" ] || { echo "missing $watch_program" >&2; exit 1; }

watch_pid="" poller_pid=""
finish() {
  local pid
  for pid in "$poller_pid" "$watch_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  drv_cleanup
}
trap finish EXIT
mode "reply 0"
drv_start_x || exit 1
drv_start_program "$program" || exit 1
started_ms="$(now_ms)"

# The status text, once it is TEXT within SECONDS (the previous target's text may show until
# the new target's first outcome); the last text read otherwise.
wait_status_text() { # wait_status_text TEXT SECONDS
  local end=$(($(now_ms) + $2 * 1000)) text=""
  while [ "$(now_ms)" -lt "$end" ]; do
    text="$(status_text)"
    [ "$text" = "$1" ] && break
    sleep 0.2
  done
  printf '%s' "$text"
}
# The round trip of the host answering at once, as shown: "0,00". A busy machine can hold one
# reply up a few milliseconds, so up to five readings a second apart are taken; every one must be
# a round trip, and one must be 0,00.
expect_no_time_text() { # expect_no_time_text WHAT
  local text seen=""
  for _ in 1 2 3 4 5; do
    text="$(status_text)"
    seen="$seen '$text'"
    [[ "$text" =~ ^[0-9]+,00$ ]] || { fail "$1: status text '$text', expected 0,00"; return; }
    [ "$text" = "0,00" ] && return
    sleep 1
  done
  fail "$1: no 0,00 among$seen"
}
# Fails unless the status stays COLOUR at every look for SECONDS.
hold_colour() { # hold_colour COLOUR SECONDS WHAT
  local end=$(($(now_ms) + $2 * 1000)) c looks=0
  while [ "$(now_ms)" -lt "$end" ]; do
    c="$(colour)"
    looks=$((looks + 1))
    if [ "$c" != "$1" ]; then
      fail "$3: the status turned $c after $looks looks ($(status_text))"
      return 1
    fi
    sleep 0.2
  done
  note "$3: $1 at all $looks looks in $2 s"
}

# ---- the host answering at once, for a minute -------------------------------------------------
# The default target is unknown to the lab's name service. When its failed lookup came before the
# typed host's first reply, that failure was the session's first outcome, and the reply ends a
# short time-out; otherwise the reply is the first connection. One line either way.
set_target "$KVZ_LAB_HOST"
wait_colour lime 6 || fail "$KVZ_LAB_HOST answering at once: never lime ($(colour), $(status_text))"
sleep 1.2
events_at_lime="$(event_list)"
start_timeouts=0
if grep -qE "^Reconnexion $date_re $time_re \(00:00:0[0-9]\) Time Out dépassé \?\$" <<<"$events_at_lime"; then
  start_timeouts=1
elif ! grep -qE "^Etat connecté $date_re $time_re\$" <<<"$events_at_lime"; then
  fail "neither a first connection nor a short time-out at the start: $events_at_lime"
fi
[ "$(grep -c '' <<<"$events_at_lime")" = 1 ] || fail "more than one line at the start: $events_at_lime"
expect_no_time_text "$KVZ_LAB_HOST answering at once"
shot 01-fast-host
# kvz-watch on the same host in a folder of its own, its kvz_line_up read once a second while
# the window is watched (after a few seconds for its first outcome).
watch_dir="$drv_work/watch"
mkdir -p "$watch_dir"
"$watch_program" --target "$KVZ_LAB_HOST" --log-dir "$watch_dir" --metrics-listen 127.0.0.1:9231 \
  >"$watch_dir/events" 2>"$watch_dir/errors" &
watch_pid=$!
(
  sleep 4
  for _ in $(seq 54); do
    curl -fsS http://127.0.0.1:9231/metrics 2>/dev/null | awk '$1 ~ /^kvz_line_up/ { print $2 }' |
      grep . || echo none
    sleep 1
  done
) >"$watch_dir/line_up" &
poller_pid=$!
hold_colour lime 60 "$KVZ_LAB_HOST answering at once"
wait "$poller_pid"
poller_pid=""
kill -TERM "$watch_pid"
wait "$watch_pid"
watch_status=$?
watch_pid=""
looks="$(grep -c '' "$watch_dir/line_up")" ups="$(grep -cx 1 "$watch_dir/line_up")"
note "kvz-watch beside it: kvz_line_up 1 at $ups of $looks looks, exit $watch_status"
[ "$looks" -ge 50 ] && [ "$ups" = "$looks" ] ||
  fail "kvz-watch on $KVZ_LAB_HOST: kvz_line_up 1 at only $ups of $looks looks: $(sort "$watch_dir/line_up" | uniq -c | tr '\n' ' ')"
[ "$watch_status" = 0 ] || fail "kvz-watch ended with $watch_status on SIGTERM: $(cat "$watch_dir/errors")"
[ "$(grep -c '^Etat connecté ' "$watch_dir/events")" = 1 ] ||
  fail "kvz-watch: not connected once: $(cat "$watch_dir/events")"
grep -qE '^(Déconnexion|Reconnexion) ' "$watch_dir/events" &&
  fail "kvz-watch: the line was lost: $(cat "$watch_dir/events")"
[ "$(log_records "$watch_dir")" = 0 ] || fail "kvz-watch: kvz.log holds records: $(cat -A "$watch_dir/kvz.log")"
[ "$(sqlite3 "$watch_dir/kvz.db" 'SELECT count(*) FROM outages')" = 0 ] &&
  [ "$(sqlite3 "$watch_dir/kvz.db" 'SELECT count(*) FROM sessions WHERE stopped_at IS NOT NULL')" = 1 ] ||
  fail "kvz-watch: kvz.db's outages: $(sqlite3 "$watch_dir/kvz.db" 'SELECT * FROM outages' 2>&1)"
expect_no_time_text "$KVZ_LAB_HOST after a minute"
[ "$(event_list)" = "$events_at_lime" ] || fail "$KVZ_LAB_HOST: the event list changed: $(event_list)"
[ "$(log_lines)" = 1 ] || fail "kvz.log after a minute of a fast host: $(cat -A "$drv_work/kvz.log")"
echoes_fast="$(responder_echoes)"
note "the host answered $echoes_fast echoes"
[ "$echoes_fast" -ge 110 ] || fail "only $echoes_fast echoes reached the host in a minute from both"
shot 02-fast-host-after-a-minute

# ---- targets that can never be watched: the status says why --------------------------------
# (the lab's name service has v6only.kvzlab.test with an IPv6 address and no IPv4 one.)
if [ -z "$(getent ahostsv6 "$KVZ_LAB_NAME_AAAA_ONLY")" ] || getent ahostsv4 "$KVZ_LAB_NAME_AAAA_ONLY" >/dev/null; then
  fail "the lab's $KVZ_LAB_NAME_AAAA_ONLY is not a name with an IPv6 address only"
fi
not_ipv4=" n'a pas d'adresse IPv4 (les échos sont envoyés en IPv4 seulement) : cette cible ne peut pas être surveillée"
ipv6=" est une adresse IPv6 : les échos sont envoyés en IPv4 seulement"
malformed=" n'est ni une adresse IPv4 ni un nom d'hôte"
cases=(
  "fd00::9|« fd00::9 »$ipv6"
  "::1|« ::1 »$ipv6"
  "$KVZ_LAB_NAME_AAAA_ONLY|« $KVZ_LAB_NAME_AAAA_ONLY »$not_ipv4"
  "$KVZ_LAB_NAME_MISSING|« $KVZ_LAB_NAME_MISSING » n'existe pas (le serveur de noms répond NXDOMAIN) : cette cible ne peut pas être surveillée"
  "10.0.0.2/24|« 10.0.0.2/24 »$malformed"
  "256.1.1.1|« 256.1.1.1 »$malformed"
)
shot_number=4
for entry in "${cases[@]}"; do
  target="${entry%%|*}" expected="${entry#*|}"
  events_before="$(event_list)"
  set_target "$target"
  text="$(wait_status_text "$expected" 4)"
  [ "$text" = "$expected" ] || fail "$target: status text '$text', expected '$expected'"
  hold_colour red 2 "$target"
  [ "$(event_list)" = "$events_before" ] ||
    fail "$target: recorded as the line's failure: $(event_list | tr '\n' '|')"
  shot "$(printf '%02d' "$shot_number")-cannot-watch"
  shot_number=$((shot_number + 1))
done
[ "$(event_list)" = "$events_at_lime" ] ||
  fail "the event list changed since the host's first minute: $(event_list | tr '\n' '|')"
[ "$(log_lines)" = 1 ] || fail "kvz.log after the targets: $(cat -A "$drv_work/kvz.log")"
echoes_fast="$(responder_echoes)"


# ---- this machine: not connected, as the help warns ----------------------------------------
# Its reply proves nothing about the line: the first such target is a disconnection (one event
# line), the second changes nothing more; holding red for several ticks after each change shows
# the new target is judged too (a reply taken for the line's would turn the status lime).
disconnections=1
for target in 127.0.0.1 "$KVZ_LAB_PROGRAM_ADDRESS"; do
  events_before="$(event_list)"
  set_target "$target"
  wait_colour red 4 || fail "$target: never red ($(colour))"
  text="$(wait_status_text "Erreur. L'hôte est sans doute injoignable." 3)"
  [ "$text" = "Erreur. L'hôte est sans doute injoignable." ] || fail "$target: status text '$text'"
  hold_colour red 4 "$target"
  added="$(diff <(printf '%s\n' "$events_before") <(printf '%s\n' "$(event_list)") | sed -n 's/^> //p')"
  if [ "$disconnections" = 1 ]; then
    [[ "$added" =~ ^Déconnexion\ $date_re\ $time_re$ ]] ||
      fail "$target: expected one disconnection line, got: $(tr '\n' '|' <<<"$added")"
  else
    [ -z "$added" ] || fail "$target: the event list changed again: $(tr '\n' '|' <<<"$added")"
  fi
  disconnections=0
done
[ "$(responder_echoes)" -le $((echoes_fast + 2)) ] ||
  fail "echoes to this machine reached the lab's host ($(responder_echoes) after $echoes_fast)"
shot 10-this-machine

# ---- stop: kvz.log has its start and stop lines, kvz.db no outage of the line ---------------
if drv_stop_program; then
  [ "$(log_lines)" = 2 ] || fail "kvz.log after the stop: $(cat -A "$drv_work/kvz.log")"
  # This machine's disconnection, still going at the stop, and the start's short time-out if
  # there was one: nothing else.
  kinds="$(sqlite3 "$drv_work/kvz.db" 'SELECT kind, count(*) FROM outages GROUP BY kind ORDER BY kind' | tr '\n' ' ')"
  expected_kinds="ongoing-at-stop|1 "
  [ "$start_timeouts" = 1 ] && expected_kinds="ongoing-at-stop|1 time-out|1 "
  [ "$kinds" = "$expected_kinds" ] ||
    fail "kvz.db's outages by kind: '$kinds', expected '$expected_kinds'"
  sessions="$(sqlite3 "$drv_work/kvz.db" 'SELECT count(*) FROM sessions WHERE stopped_at IS NOT NULL')"
  [ "$sessions" = 1 ] || fail "kvz.db holds $sessions stopped sessions, expected this one"
fi
note "the run took $((($(now_ms) - started_ms) / 1000)) s"

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$drv_work/kvz.out" >&2
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "the window's verdicts held; screenshots in $shots"
