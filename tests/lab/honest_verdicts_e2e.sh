#!/usr/bin/env bash
# kvz-watch where a home line is fast or its name service slow, in the lab's pair layout, or in
# its box layout with the box's caching name server between the program and the slow one
# (KVZ_LAB_DNS_CACHE=1) (through run-in-lab.sh), several copies side by side, each in a folder
# of its own:
# - the host answering at once (well under a millisecond): connected throughout, nothing lost,
#   nothing in kvz.log or kvz.db, kvz_line_up 1;
# - 127.0.0.1 and the program's own lab address: their replies prove nothing, kvz_line_up 0;
# - the lab's slow name (the relay holds each answer KVZ_LAB_DNS_DELAY_MS, dnsmasq gives it a
#   time to live of KVZ_LAB_DNS_TTL s): no outage, no time-out;
# - with KVZ_LAB_SILENT_NAME_SERVICE=1, then the name service silent for 16 s while the host
#   still answers: an outage put down to the name service ("DNS" seconds only).
# Run once per delay and time to live (see CMakeLists.txt); the host cases only with a delay of
# a second or less, and without the cache.
#   KVZ_WATCH_PROGRAM   build/kvz-watch
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${KVZ_WATCH_PROGRAM:-$root/build/kvz-watch}"
for tool in curl sqlite3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
[ -x "$program" ] || { echo "missing $program: build kvz-watch first" >&2; exit 1; }

work="$(mktemp -d /tmp/kvz-verdicts.XXXXXX)"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  printf '%s\n' relay >"$KVZ_LAB_DNS_CONTROL.new" && mv -f "$KVZ_LAB_DNS_CONTROL.new" "$KVZ_LAB_DNS_CONTROL"
  rm -rf -- "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }
mode() { printf '%s\n' "$*" >"$KVZ_LAB_CONTROL.new" && mv -f "$KVZ_LAB_CONTROL.new" "$KVZ_LAB_CONTROL"; }
dns_mode() { printf '%s\n' "$1" >"$KVZ_LAB_DNS_CONTROL.new" && mv -f "$KVZ_LAB_DNS_CONTROL.new" "$KVZ_LAB_DNS_CONTROL"; }
export LC_ALL=fr_FR.UTF-8
delay="${KVZ_LAB_DNS_DELAY_MS:-0}" ttl="${KVZ_LAB_DNS_TTL:-300}"
cache=""
[ "${KVZ_LAB_DNS_CACHE:-0}" = 1 ] && cache=", asked through the box's caching name server"
note "name service answering after $delay ms, time to live $ttl s$cache"

declare -A port=()
next_port=9201
start_watch() { # start_watch CASE TARGET
  mkdir -p "$work/$1"
  port[$1]=$next_port
  next_port=$((next_port + 1))
  "$program" --target "$2" --log-dir "$work/$1" --metrics-listen "127.0.0.1:${port[$1]}" \
    >"$work/$1/events" 2>"$work/$1/errors" &
  pids+=("$!")
}
line_up() { # line_up CASE: kvz_line_up as served
  curl -fsS "http://127.0.0.1:${port[$1]}/metrics" 2>/dev/null | awk '$1 ~ /^kvz_line_up/ { print $2 }'
}
records() { tr -d '\r' <"$work/$1/kvz.log" | grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} [0-9:]{8}$'; }
lost_lines() { grep -cE '^(Déconnexion|Reconnexion) ' "$work/$1/events"; }

mode "reply 0"
with_hosts=1
[ "$delay" -le 1000 ] || with_hosts=0 # the host cases once are enough
[ "${KVZ_LAB_DNS_CACHE:-0}" = 1 ] && with_hosts=0 # through the box's cache, the name only
if [ "$with_hosts" = 1 ]; then
  start_watch fast "$KVZ_LAB_HOST"
  start_watch loopback 127.0.0.1
  start_watch self "$KVZ_LAB_PROGRAM_ADDRESS"
fi
start_watch slow "$KVZ_LAB_NAME_SLOW"

# The line up for 16 s: up at every look, once the first lookup has had time to answer.
sleep 4
looks=0 up_fast=0 up_slow=0 up_loopback=0 up_self=0
for _ in $(seq 12); do
  sleep 1
  looks=$((looks + 1))
  [ "$(line_up slow)" = 1 ] && up_slow=$((up_slow + 1))
  if [ "$with_hosts" = 1 ]; then
    [ "$(line_up fast)" = 1 ] && up_fast=$((up_fast + 1))
    [ "$(line_up loopback)" = 0 ] && up_loopback=$((up_loopback + 1))
    [ "$(line_up self)" = 0 ] && up_self=$((up_self + 1))
  fi
done
note "kvz_line_up 1 at $up_slow of $looks looks for the slow name"
[ "$up_slow" = "$looks" ] || fail "slow name: kvz_line_up 1 at only $up_slow of $looks looks"
cases=(slow)
if [ "$with_hosts" = 1 ]; then
  cases+=(fast)
  [ "$up_fast" = "$looks" ] || fail "fast host: kvz_line_up 1 at only $up_fast of $looks looks"
  [ "$up_loopback" = "$looks" ] || fail "127.0.0.1: kvz_line_up 0 at only $up_loopback of $looks looks"
  [ "$up_self" = "$looks" ] || fail "own address: kvz_line_up 0 at only $up_self of $looks looks"
  for case in loopback self; do
    grep -q '^Etat connecté ' "$work/$case/events" && fail "$case: connected: $(cat "$work/$case/events")"
  done
fi
for case in "${cases[@]}"; do
  grep -q '^Etat connecté ' "$work/$case/events" || fail "$case: never connected: $(cat "$work/$case/events")"
  [ "$(lost_lines "$case")" = 0 ] || fail "$case: the line was lost: $(cat "$work/$case/events")"
  [ "$(records "$case")" = 0 ] || fail "$case: kvz.log holds records: $(cat -A "$work/$case/kvz.log")"
  [ "$(sqlite3 "$work/$case/kvz.db" 'SELECT count(*) FROM outages')" = 0 ] ||
    fail "$case: kvz.db holds outages: $(sqlite3 "$work/$case/kvz.db" 'SELECT * FROM outages')"
done
note "slow name: $(grep -c "$KVZ_LAB_NAME_SLOW" "$KVZ_LAB_DNS_LOG" 2>/dev/null || echo '?') queries in the relay's log"

# The name service silent, the host still answering: an outage of the name service (answers
# living a second or two are asked again within the cut).
if [ "${KVZ_LAB_SILENT_NAME_SERVICE:-0}" = 1 ]; then
  dns_mode silent
  sleep 16
  dns_mode relay
  sleep $(((delay + 999) / 1000 + 3))
  events="$(cat "$work/slow/events")"
  grep -qE '^Déconnexion ' <<<"$events" || fail "silent name service: no disconnection: $events"
  grep -qE '^Reconnexion .*Problème internet \?$' <<<"$events" ||
    fail "silent name service: no internet-problem line: $events"
  row="$(sqlite3 "$work/slow/kvz.db" \
    "SELECT local_network_seconds, provider_seconds, name_service_seconds FROM outages WHERE kind = 'outage'")"
  note "silent name service: outage seconds by cause (local|provider|DNS) $row"
  [[ "$row" =~ ^0\|0\|[1-9][0-9]*$ ]] || fail "silent name service: not a DNS outage: '$row'"
fi

for case in "${!port[@]}"; do
  [ -s "$work/$case/errors" ] && note "$case: standard error: $(cat "$work/$case/errors")"
done
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
