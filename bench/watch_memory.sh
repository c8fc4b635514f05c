#!/usr/bin/env bash
# watch_memory.sh [BUILD_DIR] [SECONDS]: kvz-watch's resident memory, and where it is, in two
# runs inside /work/shared/tools/netsandbox (loopback only, watching 127.0.0.1, so nothing
# leaves the machine):
#   1. monitoring: a fresh folder, kvz.db written every minute, /metrics scraped every 5 s, for
#      SECONDS (default 75: past the first minute written); aim under 10 MB;
#   2. its page viewed: a simulated year of kvz.db (bench/report/make_year_evidence.cpp), the
#      page's files once, then what the page asks every 3 s (the state, a day of minutes reduced
#      to 900 points, two days of outages) for SECONDS, with a zoom out to 30 days and a 30-day
#      CSV download on the way; aim under 15 MB;
#   3. then, on the same kvz-watch, the peak over each of the page's heavier requests alone
#      (minutes, outages, the 30-day CSV and JSON, a year's CSV and JSON).
# The first two print the resident set split into file-backed and anonymous pages, its peaks
# (during the start, and since), and per mapped file which of its ELF sections are resident
# (bench/resident_pages.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-75}"
# shellcheck source=watch_in_sandbox.sh
source "$root/bench/watch_in_sandbox.sh"
watch_in_sandbox "$0" "$build" "$seconds"
work="$(mktemp -d)"
watch_pid=""
stop_watch() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid" || true
  watch_pid=""
}
trap 'stop_watch; rm -rf "$work"' EXIT
export LC_ALL=fr_FR.UTF-8
port=9137
base="http://127.0.0.1:$port"

start_watch() {  # folder
  "$build/kvz-watch" --target 127.0.0.1 --log-dir "$1" --metrics-listen "127.0.0.1:$port" \
    >"$1/events" 2>"$1/errors" &
  watch_pid=$!
  for _ in $(seq 1 50); do [ -e "$1/kvz.db-wal" ] && break; sleep 0.1; done
  sleep 1
  # The start's own peak is told apart; VmHWM then counts from here (clear_refs 5 resets it).
  start_peak="$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$watch_pid/status")"
  echo 5 >"/proc/$watch_pid/clear_refs"
}
report() {  # title, folder
  echo
  echo "=== $1"
  echo "peak during the start: $start_peak kB; VmHWM below is the peak since"
  python3 "$root/bench/resident_pages.py" "$watch_pid"
  if [ -s "$2/errors" ]; then echo "kvz-watch reported: $(cat "$2/errors")" >&2; exit 1; fi
}
get() { curl -sf -o /dev/null "$base$1" || { echo "no answer to $1" >&2; exit 1; }; }

# ---- 1. monitoring and serving /metrics
mkdir "$work/monitoring"
start_watch "$work/monitoring"
end=$(( SECONDS + seconds ))
while [ "$SECONDS" -lt "$end" ]; do get /metrics; sleep 5; done
report "monitoring ${seconds} s, kvz.db written, /metrics every 5 s (aim: under 10 MB)" "$work/monitoring"
stop_watch

# ---- 2. the page viewed, on a year of kvz.db
mkdir "$work/page"
"$build/kvz_report_year_evidence" "$work/page" 365 >/dev/null
start_watch "$work/page"
to=$(( 1735689600000 + 365 * 86400000 ))  # the year's records end on 2025-12-31
day=86400000
for file in / /kvz.js /kvz.css /favicon.svg; do get "$file"; done
view() {  # span in ms
  get /api/state
  get "/api/minutes?from=$(( to - $1 ))&to=$to&points=900"
  get "/api/outages?from=$(( to - $1 - day ))&to=$to"
}
end=$(( SECONDS + seconds ))
round=0
while [ "$SECONDS" -lt "$end" ]; do
  round=$(( round + 1 ))
  if [ "$round" -eq 5 ]; then
    view $(( 30 * day ))
    get "/api/report.csv?from=$(date -u -d "@$(( (to - 30 * day) / 1000 ))" +%F)&to=2025-12-31"
  else
    view "$day"
  fi
  sleep 3
done
report "the page viewed ${seconds} s on a year of kvz.db: every 3 s the state, a day of minutes, two days of outages; once 30 days and their CSV (aim: under 15 MB)" "$work/page"

# ---- 3. each of the page's heavier requests alone, on the same kvz-watch: its peak from there
echo
echo "=== the peak over each request alone (VmHWM reset before it; aim: under 15 MB)"
alone() {  # label, request
  echo 5 >"/proc/$watch_pid/clear_refs"
  get "$2"
  awk -v label="$1" '$1 == "VmRSS:" { rss = $2 } $1 == "VmHWM:" { peak = $2 }
    END { printf "%-28s peak %6d kB, resident after %6d kB\n", label, peak, rss }' \
    "/proc/$watch_pid/status"
}
month="from=$(date -u -d "@$(( (to - 30 * day) / 1000 ))" +%F)&to=2025-12-31"
alone "a day of minutes" "/api/minutes?from=$(( to - day ))&to=$to&points=900"
alone "30 days of minutes" "/api/minutes?from=$(( to - 30 * day ))&to=$to&points=2000"
alone "31 days of outages" "/api/outages?from=$(( to - 31 * day ))&to=$to"
alone "30-day CSV" "/api/report.csv?$month"
alone "30-day JSON" "/api/report.json?$month"
alone "a year's CSV" "/api/report.csv?from=2025-01-01&to=2025-12-31"
alone "a year's JSON" "/api/report.json?from=2025-01-01&to=2025-12-31"
