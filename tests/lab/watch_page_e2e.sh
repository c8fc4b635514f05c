#!/usr/bin/env bash
# kvz-watch's web page in a real browser inside the lab (watch_page_browser.py tells what is
# checked): kvz-watch watches the lab's host and serves its page on the program namespace's
# loopback; headless Chromium, driven by Selenium, reads it there. Runs through run-in-lab.sh.
#   KVZ_WATCH_PROGRAM    build/kvz-watch
#   KVZ_REPORT_PROGRAM   build/kvz-report
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${KVZ_WATCH_PROGRAM:-$root/build/kvz-watch}"
report="${KVZ_REPORT_PROGRAM:-$root/build/kvz-report}"
for tool in /usr/bin/chromium /usr/bin/chromedriver curl; do
  [ -x "$tool" ] || command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null ||
  { echo "skipped: python3-selenium is not installed (scripts/install-deps.sh)"; exit 77; }
[ -x "$program" ] && [ -x "$report" ] || { echo "missing $program or $report: build them first" >&2; exit 1; }

work="$(mktemp -d /tmp/kvz-watch-page.XXXXXX)"
watch_pid=""
finish() {
  [ -n "$watch_pid" ] && kill -TERM "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap finish EXIT
export LC_ALL=fr_FR.UTF-8
port=9119

"$program" --target "$KVZ_LAB_HOST" --log-dir "$work" --metrics-listen "127.0.0.1:$port" \
  >"$work/events" 2>"$work/errors" &
watch_pid=$!
state() { curl -s --max-time 2 "http://127.0.0.1:$port/api/state"; }
for _ in $(seq 1 60); do
  state | grep -q '"colour":"lime"' && break
  sleep 0.25
done
state | grep -q '"colour":"lime"' || { echo "FAIL: the line never showed up: $(state)" >&2; cat "$work/errors" >&2; exit 1; }

status=0
/usr/bin/python3 "$(dirname "$0")/watch_page_browser.py" "http://127.0.0.1:$port/" "$work" "$report" || status=1

# Monitoring went on throughout, and kvz-watch ends as it always does.
kill -0 "$watch_pid" 2>/dev/null || { echo "FAIL: kvz-watch ended during the test" >&2; status=1; }
kill -TERM "$watch_pid"
wait "$watch_pid"
code=$?
watch_pid=""
[ "$code" -eq 0 ] || { echo "FAIL: kvz-watch ended with $code" >&2; status=1; }
if [ -s "$work/errors" ]; then
  echo "FAIL: kvz-watch reported: $(cat "$work/errors")" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
