#!/usr/bin/env bash
# kvz-watch behind boxes that do not answer their own echoes, and on a line without a box, in
# the lab's box layout (run-in-lab.sh, LAB_TOPOLOGY=box): an outage's cause is given only with
# proof, as kvz.db and kvz-report --json keep it.
# With the default route through the box (LAB_BOX_ROUTE=gateway):
# - the box ignoring echoes to itself (icmp_echo_ignore_all in its namespace only): a 15 s cut
#   past it is given no cause ("indéterminée : la box ne répond pas aux échos"), and a 15 s cut
#   of the program's own link (the box's end down: no carrier) is still "réseau local";
# - then the box answering half its echoes (its echo replies rate-limited to one in two
#   seconds): a 15 s cut past it is "fournisseur", from the seconds it answered.
# With the default route straight onto the link (LAB_BOX_ROUTE=device, as PPPoE or a VPN): a
# 15 s cut past the box is "indéterminée : route sans passerelle, pas de box à interroger", a
# cut of the program's own link "réseau local".
#   KVZ_WATCH_PROGRAM   build/kvz-watch
#   KVZ_REPORT_PROGRAM  build/kvz-report
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${KVZ_WATCH_PROGRAM:-$root/build/kvz-watch}"
report_program="${KVZ_REPORT_PROGRAM:-$(dirname "$program")/kvz-report}"
for tool in sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
for tool in "$program" "$report_program"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
[ "${KVZ_LAB_TOPOLOGY:-}" = box ] || { echo "needs the lab's box layout (LAB_TOPOLOGY=box)" >&2; exit 1; }
# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
lab_fenced || { echo "refusing: this is not the lab's program namespace (default route, or no fence)" >&2; exit 1; }

work="$(mktemp -d /tmp/kvz-box-proof.XXXXXX)"
watch_pid=""
box_sysctl() { ip netns exec "$KVZ_LAB_BOX_NETNS" sh -c "echo $2 >/proc/sys/net/ipv4/$1"; }
finish() {
  [ -n "$watch_pid" ] && kill -TERM "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
  box_uplink up
  box_lan up
  rm -rf -- "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }
export LC_ALL=fr_FR.UTF-8
route="${KVZ_LAB_BOX_ROUTE:-gateway}"
box_silent="indéterminée : la box ne répond pas aux échos"
no_gateway="indéterminée : route sans passerelle, pas de box à interroger"

reconnections() { grep -c '^Reconnexion ' "$work/events"; }
# wait_for_line N SECONDS: until the event list holds N "Reconnexion" lines.
wait_reconnected() {
  local i
  for i in $(seq $((10 * $2))); do
    [ "$(reconnections)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "no reconnection $1 within $2 s: $(cat "$work/events")"
}
cuts=0
# cut WHAT: a 15 s cut (box_uplink: past the box; box_lan: the program's own link), then the
# line back until the event list says so.
cut() {
  "$1" down || fail "could not cut with $1"
  sleep 15
  "$1" up || fail "could not end the cut with $1"
  cuts=$((cuts + 1))
  wait_reconnected "$cuts" 8
}

if [ "$route" = gateway ]; then
  box_sysctl icmp_echo_ignore_all 1 || fail "could not make the box ignore echoes"
fi
"$program" --target "$KVZ_LAB_HOST" --log-dir "$work" >"$work/events" 2>"$work/errors" &
watch_pid=$!
# The line up for 6 s: long enough for the box's silence to be its habit (3 echoes or more).
for _ in $(seq 50); do grep -q '^Etat connecté ' "$work/events" && break; sleep 0.1; done
grep -q '^Etat connecté ' "$work/events" || fail "never connected: $(cat "$work/events" "$work/errors")"
sleep 6

expected=()
cut box_uplink
expected+=("$([ "$route" = gateway ] && echo "$box_silent" || echo "$no_gateway")")
sleep 3
cut box_lan
expected+=("réseau local")
if [ "$route" = gateway ]; then
  # The box answers again, one echo reply in two seconds to the program: the kernel's own rate
  # limit of ICMP, applied to echo replies too (bit 0 of the mask); a quick burst of pings first
  # uses up the burst it allows.
  box_sysctl icmp_ratemask 6169 && box_sysctl icmp_ratelimit 2000 && box_sysctl icmp_echo_ignore_all 0 ||
    fail "could not make the box drop half its echoes"
  ping -n -q -c 12 -i 0.01 -W 1 "$KVZ_LAB_BOX_ADDRESS" >/dev/null 2>&1
  sleep 4
  cut box_uplink
  expected+=("fournisseur")
fi
kill -TERM "$watch_pid" && wait "$watch_pid"
watch_pid=""

# kvz.db: one outage per cut, each with its cause.
mapfile -t rows < <(sqlite3 "$work/kvz.db" "SELECT local_network_seconds || '|' || provider_seconds ||
  '|' || name_service_seconds || '|' || route_without_gateway FROM outages WHERE kind = 'outage' ORDER BY id")
note "outages in kvz.db (local|provider|DNS|no gateway): ${rows[*]}"
[ "${#rows[@]}" = "${#expected[@]}" ] || fail "${#rows[@]} outages in kvz.db for ${#expected[@]} cuts: ${rows[*]}; events: $(cat "$work/events")"
# kvz-report --json: each outage's cause text, in order.
(cd "$work" && "$report_program" --json report.json >/dev/null 2>report.err) ||
  fail "kvz-report failed: $(cat "$work/report.err")"
mapfile -t causes < <(python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
def outages(node):
    if isinstance(node, dict):
        if "cause" in node and "start" in node:
            yield node
        for value in node.values():
            yield from outages(value)
    elif isinstance(node, list):
        for value in node:
            yield from outages(value)
for outage in outages(report):
    print(outage["cause"])
' "$work/report.json")
note "causes in kvz-report --json: $(printf '«%s» ' "${causes[@]}")"
for i in "${!expected[@]}"; do
  [ "${causes[$i]:-}" = "${expected[$i]}" ] ||
    fail "cut $((i + 1)): cause «${causes[$i]:-}», expected «${expected[$i]}»"
done
# The verdict's tally: a cut given no cause is unknown, never the home network's.
tally="$(python3 -c '
import json, sys
by_cause = json.load(open(sys.argv[1]))["responsibility"]["byCause"]
print(by_cause["localNetwork"], by_cause["provider"], by_cause["unknown"])
' "$work/report.json")"
want_local=0 want_provider=0 want_unknown=0
for cause in "${expected[@]}"; do
  case "$cause" in
    "réseau local") want_local=$((want_local + 1)) ;;
    fournisseur) want_provider=$((want_provider + 1)) ;;
    indéterminée*) want_unknown=$((want_unknown + 1)) ;;
  esac
done
note "kvz-report --json by cause (local network, provider, unknown): $tally"
[ "$tally" = "$want_local $want_provider $want_unknown" ] ||
  fail "kvz-report --json counts $tally by cause (local network, provider, unknown), expected $want_local $want_provider $want_unknown"
for cause in "${causes[@]}"; do
  [ "$cause" = "réseau local" ] && continue
  [[ "$cause" == *"réseau local"* ]] && fail "a cut past the box put down to the home network: $cause"
done
if [ "$failures" -gt 0 ]; then
  echo "events: $(cat "$work/events")"
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
