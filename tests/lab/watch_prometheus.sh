#!/usr/bin/env bash
# kvz-watch against the lab's host with a real Prometheus server scraping it every second and
# a real node_exporter reading its text file, all inside the lab's program namespace (servers
# on its loopback only). Runs through run-in-lab.sh. A 15 s cut must give, by Prometheus's
# HTTP API, one outage, no time-out, the line down during the cut, and exactly one kvz.log
# record of the cut's length; a 4 s cut then one time-out and no record. node_exporter's
# /metrics must show the values kvz-watch serves. Prometheus also evaluates the alerting rules
# of docs/prometheus under Debian's default global evaluation interval (15 s), which the rule
# groups' own intervals override: the line-down alert fires during the 15 s cut, not during the
# 4 s one.
# SIGTERM during a cut ends kvz-watch with one stop line, exit 0.
#   KVZ_WATCH_PROGRAM   build/kvz-watch
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${KVZ_WATCH_PROGRAM:-$root/build/kvz-watch}"
rules="$root/docs/prometheus/kvz-rules.yml"
for tool in prometheus prometheus-node-exporter curl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
[ -x "$program" ] || { echo "missing $program: build kvz-watch first" >&2; exit 1; }

work="$(mktemp -d /tmp/kvz-watch-lab.XXXXXX)"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf -- "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }
mode() { printf '%s\n' "$*" >"$KVZ_LAB_CONTROL.new" && mv -f "$KVZ_LAB_CONTROL.new" "$KVZ_LAB_CONTROL"; }

watch_port=9117 prom_port=9090 node_port=9100
mkdir -p "$work/textfile" "$work/tsdb"
export LC_ALL=fr_FR.UTF-8

# ---- kvz-watch, Prometheus, node_exporter -----------------------------------------------------
"$program" --target "$KVZ_LAB_HOST" --log-dir "$work" --metrics-listen "127.0.0.1:$watch_port" \
  --textfile "$work/textfile/kvz.prom" >"$work/events" 2>"$work/errors" &
watch_pid=$!
pids+=("$watch_pid")
cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  evaluation_interval: 15s
rule_files:
  - $rules
scrape_configs:
  - job_name: kvz
    static_configs:
      - targets: ['127.0.0.1:$watch_port']
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
  --web.listen-address="127.0.0.1:$prom_port" >"$work/prometheus.out" 2>&1 &
pids+=("$!")
prometheus-node-exporter --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfile" --web.listen-address="127.0.0.1:$node_port" \
  >"$work/node-exporter.out" 2>&1 &
pids+=("$!")

# The value of an instant query (at unix time $2, default now), or "none".
query() {
  local args=(--data-urlencode "query=$1")
  [ -n "${2:-}" ] && args+=(--data-urlencode "time=$2")
  local out
  out="$(curl -s -G "http://127.0.0.1:$prom_port/api/v1/query" "${args[@]}")"
  local value
  value="$(grep -o '"value":\[[^]]*\]' <<<"$out" | head -1 | sed 's/.*,"\([^"]*\)"\]$/\1/')"
  echo "${value:-none}"
}
# The value of one sample in a text exposition read from a URL or a file.
sample() { # sample NAME SOURCE
  local text
  case "$2" in http*) text="$(curl -s "$2")" ;; *) text="$(cat "$2")" ;; esac
  LC_ALL=C awk -v name="$1" 'index($0, name "{") == 1 { printf "%.6f\n", $NF; exit }' <<<"$text"
}
wait_for() { # wait_for SECONDS CMD... : true once CMD succeeds
  local until=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$until" ]; do "$@" && return 0; sleep 0.5; done
  "$@"
}
line_up_is() { [ "$(query 'kvz_line_up')" = "$1" ]; }
event_count() { grep -c "$1" "$work/events"; }
log_lines() { tr -cd '\n' <"$work/kvz.log" | wc -c; }

wait_for 30 line_up_is 1 || { fail "Prometheus never saw kvz_line_up at 1: $(query kvz_line_up)"; cat "$work"/*.out "$work/errors" >&2; exit 1; }
note "Prometheus scrapes kvz-watch; the line is up"
sleep 2

# ---- a 15 s cut: one outage, no time-out, up at 0 during the cut, one record ---------------------
mode drop
cut_start="$(date +%s)"
sleep 15
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
wait_for 5 grep -q 'Problème internet ?$' "$work/events" || fail "no reconnection line after 15 s: $(cat "$work/events")"
sleep 3  # a few scrapes after the recovery
[ "$(query kvz_outages_total)" = 1 ] || fail "kvz_outages_total is $(query kvz_outages_total), not 1"
[ "$(query kvz_timeouts_total)" = 0 ] || fail "kvz_timeouts_total is $(query kvz_timeouts_total), not 0"
[ "$(query kvz_line_up $((cut_start + 8)))" = 0 ] || fail "kvz_line_up 8 s into the cut is $(query kvz_line_up $((cut_start + 8)))"
[ "$(query 'min_over_time(kvz_line_up[30s])')" = 0 ] || fail "kvz_line_up never 0 over the cut"
[ "$(query kvz_line_up)" = 1 ] || fail "kvz_line_up is not back at 1"
records="$(LC_ALL=C grep -caE $'^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} 00:00:1[4-6]\r$' "$work/kvz.log")"
[ "$records" = 1 ] && [ "$(log_lines)" = 2 ] || fail "kvz.log after a 15 s cut: $(cat -A "$work/kvz.log")"
recorded="$(LC_ALL=C sed -n '2s/.* 00:00:\([0-9]*\)\r$/\1/p' "$work/kvz.log")"
[ "$(query kvz_outage_seconds_total)" = "$((10#${recorded:-0}))" ] ||
  fail "kvz_outage_seconds_total $(query kvz_outage_seconds_total), the record says ${recorded:-nothing}"
[ "$(query 'max_over_time(ALERTS{alertname="KvzLineDown",alertstate="firing"}[40s])')" = 1 ] ||
  fail "KvzLineDown did not fire during the 15 s cut"
note "15 s cut: outages 1, time-outs 0, KvzLineDown fired, record $(LC_ALL=C sed -n '2p' "$work/kvz.log" | tr -d '\r')"

# ---- a 4 s cut: one time-out, no record -------------------------------------------------------
# The 15 s cut's alert is over before the next cut starts, so that none of it is seen below.
no_alert() { [ "$(query 'ALERTS{alertname="KvzLineDown"}')" = none ]; }
wait_for 10 no_alert || fail "KvzLineDown still active after the 15 s cut"
mode drop
cut_start="$(date +%s)"
sleep 4
mode "reply $KVZ_LAB_REPLY_DELAY_MS"
wait_for 5 grep -q 'Time Out dépassé ?$' "$work/events" || fail "no time-out line after 4 s: $(cat "$work/events")"
sleep 3
[ "$(query kvz_timeouts_total)" = 1 ] || fail "kvz_timeouts_total is $(query kvz_timeouts_total), not 1"
[ "$(query kvz_outages_total)" = 1 ] || fail "kvz_outages_total is $(query kvz_outages_total) after a time-out"
[ "$(log_lines)" = 2 ] || fail "kvz.log changed after a 4 s cut: $(cat -A "$work/kvz.log")"
since_cut=$(($(date +%s) - cut_start + 1))
[ "$(query "max_over_time(ALERTS{alertname=\"KvzLineDown\",alertstate=\"firing\"}[${since_cut}s])")" = none ] ||
  fail "KvzLineDown fired for a 4 s cut"
note "4 s cut: time-outs 1, no record, no alert"

# ---- node_exporter reads the text file ---------------------------------------------------------
sleep 6  # the file is replaced every 5 s
for name in kvz_outages_total kvz_timeouts_total kvz_outage_seconds_total kvz_start_time_seconds \
  kvz_last_outage_end_time_seconds kvz_line_up; do
  served="$(sample "$name" "http://127.0.0.1:$watch_port/metrics")"
  via_node="$(sample "$name" "http://127.0.0.1:$node_port/metrics")"
  in_file="$(sample "$name" "$work/textfile/kvz.prom")"
  if [ -z "$served" ] || [ "$served" != "$via_node" ] || [ "$served" != "$in_file" ]; then
    fail "$name: kvz-watch serves '$served', node_exporter '$via_node', the file '$in_file'"
  fi
done
grep -q 'node_textfile_scrape_error 0' <<<"$(curl -s "http://127.0.0.1:$node_port/metrics")" ||
  fail "node_exporter could not read the text file"
note "node_exporter shows the values kvz-watch serves"

# ---- SIGTERM: one stop line, exit 0 --------------------------------------------------------------
# Sent while echoes go unanswered, so each tick blocks for a second: the request is read inside
# a tick as often as between ticks.
mode drop
sleep 2.5
kill -TERM "$watch_pid"
wait "$watch_pid"
status=$?
[ "$status" = 0 ] || fail "kvz-watch ended with $status on SIGTERM"
[ "$(log_lines)" = 3 ] && [ "$(LC_ALL=C grep -ca $'^Arr\xeat surveillance :' "$work/kvz.log")" = 1 ] ||
  fail "kvz.log after SIGTERM: $(cat -A "$work/kvz.log")"
[ -s "$work/errors" ] && fail "kvz-watch reported: $(cat "$work/errors")"
note "events: $(tr '\n' '|' <"$work/events")"
[ "$failures" = 0 ] && echo "PASS" && exit 0
exit 1
