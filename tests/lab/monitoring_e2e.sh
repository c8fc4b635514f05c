#!/usr/bin/env bash
# The whole program against the lab, as a black box: runs inside the lab's program namespace
# (run-in-lab.sh), starts build/kvz on a private X server (Xvfb) under fr_FR.UTF-8 in a fresh
# working directory, drives it with xdotool (typing targets into its box, Ctrl+C to copy its
# status text and event list), reads its status colour and counters from the screen, switches the
# lab's responder, and checks kvz.log byte for byte.
#   KVZ_PROGRAM          the program (default: build/kvz)
#   KVZ_X_TOOL           kvz_e2e_x_tool (default: next to the program)
#   KVZ_E2E_SHOTS        where the screenshots go (default: ./e2e-shots)
set -uo pipefail

# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
drv_test_setup ""

# The round trip to the 20 ms host, as the status box shows it: "20,00" or "21,00". A busy
# machine can hold one reply up, so up to five readings a second apart are taken; every one
# must be a French round trip of at least 20 ms, and one must be 20,00 or 21,00.
expect_round_trip_text() { # expect_round_trip_text WHAT
  local text seen=""
  for _ in 1 2 3 4 5; do
    text="$(status_text)"
    seen="$seen '$text'"
    [[ "$text" =~ ^([0-9]+),00$ ]] && [ "${BASH_REMATCH[1]}" -ge 20 ] ||
      { fail "$1: status text '$text', expected a round trip like 20,00"; return; }
    [[ "$text" =~ ^2[01],00$ ]] && return
    sleep 1
  done
  fail "$1: no 20,00 or 21,00 among$seen"
}
trap drv_cleanup EXIT
drv_start_x || exit 1
drv_start_program "$program" || exit 1
started_ms="$(now_ms)"


# ---- start: aqua, start line ----------------------------------------------------------------
first="$(colour)"
[ "$first" = aqua ] || fail "the status starts $first, not aqua ($(($(now_ms) - started_ms)) ms after start)"
shot 01-start
start_line=$'^D\xe9marrage surveillance :'"$date_re"$' \xe0 '"$time_re"$'\r$'
[ "$(LC_ALL=C grep -caE "$start_line" "$drv_work/kvz.log")" = 1 ] && [ "$(log_lines)" = 1 ] ||
  fail "kvz.log after start: $(od -c "$drv_work/kvz.log" | head -5)"

# ---- the default target: the lab's name service does not know it ---------------------------
# A failed lookup is an outcome: not connected, red, with no line (it is the first outcome).
wait_colour red 4 || fail "the default target does not turn red in the lab ($(colour))"
sleep 1.5
text="$(status_text)"
[ "$text" = "Erreur. L'hôte est sans doute injoignable." ] || fail "default target: status text '$text'"
[ -z "$(event_list)" ] || fail "default target: lines in the event list: $(event_list)"

# ---- the 20 ms host: lime, "20,00" or "21,00" -----------------------------------------------
# The line was found lost at the first outcome, so its return is a (short) reconnection.
set_target "$KVZ_LAB_HOST"
wait_colour lime 6 || fail "no lime status with the lab host as target ($(colour))"
sleep 1.2
expect_round_trip_text "$KVZ_LAB_HOST"
shot 02-connected
events="$(event_list)"
grep -qE "^Reconnexion $date_re $time_re \(00:00:0[0-9]\) Time Out dépassé \?\$" <<<"$events" ||
  fail "no time-out reconnection line in: $events"
# That evaluation drew the counters: the time-out counter shows 1, the others 0.
declare -A zero
for label in "${!counter[@]}"; do zero[$label]="$(glyph "$label")"; done
one="${zero[Label7]}"
[ "$one" != "${zero[Label5]}" ] || fail "the time-out counter shows what the daily counter shows (0)"

# ---- a 4 s drop: a time-out, no record ------------------------------------------------------
mode drop
sleep 4
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
wait_colour lime 4 || fail "no lime status after the 4 s drop"
sleep 1.2
events="$(event_list)"
grep -qE "^Déconnexion $date_re $time_re\$" <<<"$events" || fail "no disconnection line: $events"
grep -qE "^Reconnexion $date_re $time_re \(00:00:0[3-6]\) Time Out dépassé \?\$" <<<"$events" ||
  fail "no time-out reconnection line: $events"
[ "$(log_lines)" = 1 ] || fail "kvz.log has a record after a 4 s drop: $(cat -A "$drv_work/kvz.log")"
[ "$(glyph Label7)" != "${zero[Label7]}" ] || fail "the time-out counter did not go from 1 to 2"
for label in Label3 Label5 Label9; do
  [ "$(glyph "$label")" = "${zero[$label]}" ] || fail "$label changed after a time-out"
done
shot 03-after-timeout

# ---- a 15 s drop: "Problème internet ?", counters at 1, one record --------------------------
mode drop
cut_start_ms="$(now_ms)"
cut_start_clock="$(date +%T)"
sleep 15
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
cut_ms=$(($(now_ms) - cut_start_ms))
wait_colour lime 4 || fail "no lime status after the 15 s drop"
sleep 1.2
events="$(event_list)"
grep -qE "^Reconnexion $date_re $time_re \(00:00:1[3-8]\) Problème internet \?\$" <<<"$events" ||
  fail "no internet-problem reconnection line: $events"
for label in Label5 Label9; do
  [ "$(glyph "$label")" = "$one" ] || fail "$label does not show what the time-out counter shows (1)"
done
[ "$(glyph Label3)" != "${zero[Label3]}" ] || fail "the disconnection counter still shows 0"
shot 04-after-outage
if [ "$(log_lines)" != 2 ]; then
  fail "kvz.log after the outage: $(cat -A "$drv_work/kvz.log")"
else
  record="$(sed -n 2p "$drv_work/kvz.log")"
  today="$(date +%d/%m/%Y)"
  if [[ "$record" =~ ^$today\ ($time_re)\ ($time_re)$'\r'$ ]]; then
    down="$(seconds_of "${BASH_REMATCH[1]}")"
    length="$(seconds_of "${BASH_REMATCH[2]}")"
    cut_s=$(((cut_ms + 500) / 1000))
    found_late=$((down - $(seconds_of "$cut_start_clock")))
    note "outage record: $(tr -d '\r' <<<"$record"); real cut ${cut_ms} ms; loss found ${found_late} s after the cut"
    [ $((length - cut_s)) -le 2 ] && [ $((cut_s - length)) -le 2 ] ||
      fail "recorded length ${length} s, real cut ${cut_ms} ms"
    [ "$found_late" -ge 0 ] && [ "$found_late" -le 3 ] || fail "down time ${found_late} s after the cut"
  else
    fail "outage record bytes: $(cat -A <<<"$record")"
  fi
fi

# ---- a name through the lab's DNS -----------------------------------------------------------
set_target "$KVZ_LAB_NAME_FAST"
sleep 2.5
[ "$(colour)" = lime ] || fail "$KVZ_LAB_NAME_FAST: status $(colour)"
expect_round_trip_text "$KVZ_LAB_NAME_FAST"

# ---- the 1.5 s name: a slow name server is no down line ---------------------------------------
# The first lookup of a name not known yet is left to answer (red until then, display only);
# its answer is echoed, and kept for its time to live.
# Until the new name's answer comes, the previous name's lime may still show: the red of the
# unanswered lookup comes first, then the lime of the new name's echo.
set_target "$KVZ_LAB_NAME_SLOW"
echoes_before="$(responder_echoes)"
wait_colour red 4 || fail "$KVZ_LAB_NAME_SLOW: the unanswered first lookup never showed red"
wait_colour lime 4 || fail "$KVZ_LAB_NAME_SLOW: never lime ($(colour))"
events_before="$(event_list)"
end=$(($(now_ms) + 5000))
while [ "$(now_ms)" -lt "$end" ]; do
  c="$(colour)"
  [ "$c" = lime ] || { fail "$KVZ_LAB_NAME_SLOW: the status turned $c"; break; }
  sleep 0.2
done
expect_round_trip_text "$KVZ_LAB_NAME_SLOW"
[ "$(responder_echoes)" -gt "$echoes_before" ] || fail "$KVZ_LAB_NAME_SLOW: no echo reached the host"
[ "$(event_list)" = "$events_before" ] || fail "$KVZ_LAB_NAME_SLOW: the line changed: $(event_list)"
shot 05-slow-name

# ---- a name that does not exist: said in the status, never the line's failure ---------------
set_target "$KVZ_LAB_NAME_MISSING"
events_before="$(event_list)"
sleep 2.5
text="$(status_text)"
[ "$text" = "« $KVZ_LAB_NAME_MISSING » n'existe pas (le serveur de noms répond NXDOMAIN) : cette cible ne peut pas être surveillée" ] ||
  fail "$KVZ_LAB_NAME_MISSING: status text '$text'"
[ "$(colour)" = red ] || fail "$KVZ_LAB_NAME_MISSING: status $(colour)"
[ "$(event_list)" = "$events_before" ] ||
  fail "$KVZ_LAB_NAME_MISSING: recorded as the line's failure: $(event_list)"
shot 06-missing-name

# ---- stop: a termination request closes it with the stop line -------------------------------
if drv_stop_program; then
  stop_line=$'^Arr\xeat surveillance :'"$date_re"$' \xe0 '"$time_re"$'\r$'
  [ "$(LC_ALL=C grep -caE "$stop_line" "$drv_work/kvz.log")" = 1 ] ||
    fail "no single stop line: $(cat -A "$drv_work/kvz.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "program output:" >&2
  cat "$drv_work/kvz.out" >&2
  echo "$failures check(s) failed; screenshots in $shots" >&2
  exit 1
fi
echo "the program behaved as expected; screenshots in $shots"
