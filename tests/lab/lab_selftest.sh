#!/usr/bin/env bash
# Runs inside the lab's program namespace (run-in-lab.sh): checks that the lab itself offers
# what the lab tests rely on, with iputils ping and the C library's resolver as witnesses.
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
mode() { printf '%s\n' "$*" >"$KVZ_LAB_CONTROL.new" && mv -f "$KVZ_LAB_CONTROL.new" "$KVZ_LAB_CONTROL"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# No way out of the namespace but the lab link.
[ -z "$(ip route show default)" ] || fail "the program namespace has a default route"
ping -n -c 1 -W 1 192.168.1.1 >/dev/null 2>&1 && fail "192.168.1.1 answers from the lab"

# The responder's modes, as ping sees them (the quickest of three echoes: a busy machine may
# hold any one reply up).
for delay in 20 50; do
  mode "reply $delay"
  fastest="$(ping -n -c 3 -i 0.2 -W 2 "$KVZ_LAB_HOST" | awk -F'= ' '/^rtt/ { split($2, v, "/"); print int(v[1]) }')"
  if [ -z "$fastest" ] || [ "$fastest" -lt "$delay" ] || [ "$fastest" -gt $((delay + 5)) ]; then
    fail "reply $delay: ping measured '${fastest}' ms"
  fi
done
for bad in drop wrong-id; do
  mode "$bad 20"
  ping -n -c 2 -i 0.2 -W 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 && fail "$bad: ping got a reply"
done
# ping accepts these wrong replies but says what is wrong with them, which shows that they are
# well-formed echo replies (right checksum) wrong in exactly one way.
witness() {  # witness MODE PATTERN
  mode "$1 20"
  local out
  out="$(ping -n -c 2 -i 0.2 -W 1 "$KVZ_LAB_HOST" 2>&1)"
  grep -q -- "$2" <<<"$out" || fail "$1: ping saw no '$2'"
}
witness wrong-seq 'icmp_seq=3 '
witness wrong-source "from $KVZ_LAB_OTHER_HOST: icmp_seq=1 "
witness wrong-payload 'wrong data byte #55'
witness unreachable 'Destination Host Unreachable'
witness ttl-exceeded 'Time to live exceeded'
witness source-quench 'Source Quench'
witness parameter-problem 'Parameter problem'
witness redirect-then-reply 'Redirect Host'
mode "reply 20"
ip link set dev "$KVZ_LAB_LINK" down
ping -n -c 1 -W 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 && fail "link down: ping got a reply"
ip route get "$KVZ_LAB_HOST" >/dev/null 2>&1 && fail "link down: the host is still routable"
ip link set dev "$KVZ_LAB_LINK" up
for _ in $(seq 30); do ping -n -c 1 -W 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 && break; sleep 0.1; done
ping -n -c 1 -W 1 "$KVZ_LAB_HOST" >/dev/null 2>&1 || fail "link up again: no reply"
grep -q ' action=wrong-id ' "$KVZ_LAB_RESPONDER_LOG" || fail "the responder logs nothing"

# The names.
[ "$(getent ahostsv4 "$KVZ_LAB_NAME_FAST" | awk 'NR == 1 { print $1 }')" = "$KVZ_LAB_HOST" ] ||
  fail "$KVZ_LAB_NAME_FAST does not resolve to $KVZ_LAB_HOST"
start="$(now_ms)"
got="$(getent ahostsv4 "$KVZ_LAB_NAME_SLOW" | awk 'NR == 1 { print $1 }')"
took=$(($(now_ms) - start))
[ "$got" = "$KVZ_LAB_HOST" ] || fail "$KVZ_LAB_NAME_SLOW gave '$got'"
[ "$took" -ge $((KVZ_LAB_DNS_DELAY_MS - 100)) ] || fail "$KVZ_LAB_NAME_SLOW answered in $took ms"
# Asked again while the first query waits: answered 1.5 s after its own query all the same.
getent ahostsv4 "$KVZ_LAB_NAME_SLOW" >/dev/null &
first=$!
sleep 1
start="$(now_ms)"
getent ahostsv4 "$KVZ_LAB_NAME_SLOW" >/dev/null
took=$(($(now_ms) - start))
wait "$first"
[ "$took" -ge $((KVZ_LAB_DNS_DELAY_MS - 100)) ] || fail "$KVZ_LAB_NAME_SLOW asked again: answered in $took ms"
getent ahostsv4 "$KVZ_LAB_NAME_MISSING" >/dev/null
[ $? -eq 2 ] || fail "$KVZ_LAB_NAME_MISSING is not reported as not found"
timeout 3 getent ahostsv4 "$KVZ_LAB_NAME_NEVER" >/dev/null
[ $? -eq 124 ] || fail "$KVZ_LAB_NAME_NEVER got an answer within 3 s"

# The name service's failure modes, for every name.
dns_mode() { printf '%s\n' "$1" >"$KVZ_LAB_DNS_CONTROL.new" && mv -f "$KVZ_LAB_DNS_CONTROL.new" "$KVZ_LAB_DNS_CONTROL"; }
for failing in nxdomain servfail; do
  dns_mode "$failing"
  timeout 3 getent ahostsv4 "$KVZ_LAB_NAME_FAST" >/dev/null && fail "dns $failing: $KVZ_LAB_NAME_FAST resolves"
done
grep -q "$KVZ_LAB_NAME_FAST: answered NXDOMAIN" "$KVZ_LAB_DNS_LOG" || fail "no NXDOMAIN answer in the relay's log"
grep -q "$KVZ_LAB_NAME_FAST: answered SERVFAIL" "$KVZ_LAB_DNS_LOG" || fail "no SERVFAIL answer in the relay's log"
dns_mode silent
timeout 3 getent ahostsv4 "$KVZ_LAB_NAME_FAST" >/dev/null
[ $? -eq 124 ] || fail "dns silent: $KVZ_LAB_NAME_FAST got an answer within 3 s"
dns_mode relay
[ "$(getent ahostsv4 "$KVZ_LAB_NAME_FAST" | awk 'NR == 1 { print $1 }')" = "$KVZ_LAB_HOST" ] ||
  fail "dns relay again: $KVZ_LAB_NAME_FAST does not resolve"

[ "$failures" -eq 0 ] && echo "the lab is sound"
exit $((failures > 0))
