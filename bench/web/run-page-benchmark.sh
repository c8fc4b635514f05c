#!/usr/bin/env bash
# kvz-watch's page and API on a simulated year of kvz.db (bench/report/make_year_evidence.cpp:
# 525,600 minute rows, 18,250 outages and time-outs): the time of /api/minutes for 30 days
# reduced to 2,000 points (aim: under 50 ms), of /api/outages for 30 days, of the page's files
# and of kvz-report's CSV for 30 days, and kvz-watch's memory while it serves them (aim: under
# 15 MB). kvz-watch runs inside /work/shared/tools/netsandbox (loopback only) watching
# 127.0.0.1, so nothing leaves the machine; the times are curl's, from the request to the
# answer's last byte, over 20 runs each.
# Usage: run-page-benchmark.sh [BUILD_DIR] [DAYS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
days="${2:-365}"
# shellcheck source=../watch_in_sandbox.sh
source "$root/bench/watch_in_sandbox.sh"
watch_in_sandbox "$0" "$build" "$days"

work="$(mktemp -d)"
watch_pid=""
trap '[ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid"; rm -rf "$work"' EXIT
"$build/kvz_report_year_evidence" "$work" "$days" >/dev/null
echo "kvz.db $(( $(stat -c %s "$work/kvz.db") / 1024 / 1024 )) MiB, $days days"

export LC_ALL=fr_FR.UTF-8
port=9127
"$build/kvz-watch" --target 127.0.0.1 --log-dir "$work" --metrics-listen "127.0.0.1:$port" \
  >"$work/events" 2>"$work/errors" &
watch_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 1 50); do [ -e "$work/kvz.db-wal" ] && break; sleep 0.1; done
sleep 2
rss() { LC_ALL=C awk -v key="$1" '$1 == key ":" { printf "%.1f", $2 / 1024 }' "/proc/$watch_pid/status"; }
idle="$(rss VmRSS)"

# The year's last 30 days (the records end on the year's last day, 2025-12-31).
to=$(( 1735689600000 + days * 86400000 ))
from=$(( to - 30 * 86400000 ))
first_day="$(date -u -d "@$(( from / 1000 ))" +%F)"
last_day="$(date -u -d "@$(( to / 1000 - 1 ))" +%F)"

# kvz-watch's CPU time so far (user + system), in clock ticks: on a machine busy with other
# work, the steadier figure.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$watch_pid/stat"; }
measure() {  # label, path
  local label="$1" path="$2" times before after
  curl -s -o /dev/null "$base$path"  # warms the page cache
  before="$(cpu_ticks)"
  times="$(for _ in $(seq 1 20); do curl -s -o "$work/body" -w '%{http_code} %{time_total}\n' "$base$path"; done)"
  after="$(cpu_ticks)"
  if grep -qv '^200 ' <<<"$times"; then echo "$label: $(head -1 <<<"$times") $(head -c 300 "$work/body")" >&2; exit 1; fi
  cut -d' ' -f2 <<<"$times" | sort -n | LC_ALL=C awk -v label="$label" -v size="$(stat -c %s "$work/body")" \
    -v cpu="$(( (after - before) * 1000 / $(getconf CLK_TCK) ))" '
    { t[NR] = $1 * 1000 }
    END { printf "%-44s median %6.1f ms  max %6.1f ms  CPU %5.1f ms  (%d bytes)\n", label, t[int((NR + 1) / 2)], t[NR], cpu / NR, size }'
}
measure "/api/minutes 30 days -> 2,000 points" "/api/minutes?from=$from&to=$to&points=2000"
measure "/api/minutes 1 hour" "/api/minutes?from=$(( to - 3600000 ))&to=$to&points=2000"
measure "/api/outages 30 days" "/api/outages?from=$from&to=$to"
measure "/api/state" "/api/state"
measure "/ (the page)" "/"
measure "/kvz.js" "/kvz.js"
measure "/metrics" "/metrics"
measure "/api/report.csv 30 days (kvz-report's CSV)" "/api/report.csv?from=$first_day&to=$last_day"

echo "kvz-watch memory: $idle MB before the first request; after them: now $(rss VmRSS) MB, peak $(rss VmHWM) MB (aim: under 15 MB)"
[ -s "$work/errors" ] && { echo "kvz-watch reported: $(cat "$work/errors")" >&2; exit 1; }
exit 0
