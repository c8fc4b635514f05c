#!/usr/bin/env bash
# Runs inside the lab's program namespace (run-in-lab.sh): checks that the lab itself offers
# what the lab tests rely on, with iputils ping and the C library's resolver as witnesses.
# In the box layout (LAB_TOPOLOGY=box) it checks the box, its fence and its two cuts instead.
set -uo pipefail
# (mode, dns_mode, link, box_uplink, box_lan, lab_fenced, fail, now_ms)
# shellcheck source=program_driver.sh
source "$(dirname "$0")/program_driver.sh"
failures=0

# No way out of the namespace but the lab link (and in the box layout, the box).
lab_fenced || fail "the program namespace is not fenced: $(ip route show)"

# ---- the box layout ---------------------------------------------------------------------------
answers() { ping -n -c 1 -W 1 "$1" >/dev/null 2>&1; }  # answers ADDRESS
fresh_name() { timeout 2 getent ahostsv4 "$KVZ_LAB_NAME_FAST" >/dev/null; }
# (The test host and its name service are those of the pair layout, checked there: this checks
# the box, its fence and its cuts.)
if [ "${KVZ_LAB_TOPOLOGY:-pair}" = box ]; then
  # The box answers echoes itself (its kernel, at once, with a full TTL); the host is one router
  # away; an echo with a TTL of 1 dies at the box, and anything outside the lab is unreachable
  # there.
  out="$(ping -n -c 3 -i 0.2 -W 1 "$KVZ_LAB_BOX_ADDRESS" 2>&1)"
  grep -q "from $KVZ_LAB_BOX_ADDRESS: icmp_seq=1 ttl=64 " <<<"$out" || fail "the box does not answer: $out"
  fastest="$(awk -F'= ' '/^rtt/ { split($2, v, "/"); print int(v[1]) }' <<<"$out")"
  [ -n "$fastest" ] && [ "$fastest" -lt 5 ] || fail "the box answers in '${fastest}' ms, not at once"
  out="$(ping -n -c 1 -W 2 "$KVZ_LAB_HOST" 2>&1)"
  grep -q "from $KVZ_LAB_HOST: icmp_seq=1 ttl=63 " <<<"$out" || fail "the host is not one router away: $out"
  out="$(ping -n -c 1 -W 1 -t 1 "$KVZ_LAB_HOST" 2>&1)"
  grep -q "From $KVZ_LAB_BOX_ADDRESS icmp_seq=1 Time to live exceeded" <<<"$out" ||
    fail "a TTL-1 echo to the host did not die at the box: $out"
  # (The box's kernel sends about one error a second to a given address, as a real box does:
  # each echo below must go unanswered, and at least one must bring the box's error.)
  errors=0
  for outside in 192.168.1.1 1.1.1.1 10.77.99.1; do
    out="$(ping -n -c 1 -W 1 "$outside" 2>&1)"
    grep -q ' 0 received' <<<"$out" || fail "$outside answers from the lab: $out"
    grep -q "^From $KVZ_LAB_BOX_ADDRESS icmp_seq=1 Destination .* Unreachable" <<<"$out" &&
      errors=$((errors + 1))
  done
  [ "$errors" -gt 0 ] || fail "no address outside the lab is reported unreachable by the box"

  # The box's uplink cut: the box answers, the host and the name service do not, silently (no
  # error from the box).
  box_uplink down
  answers "$KVZ_LAB_BOX_ADDRESS" || fail "uplink cut: the box does not answer"
  out="$(ping -n -c 2 -i 0.3 -W 1 "$KVZ_LAB_HOST" 2>&1)"
  grep -q ' 0 received' <<<"$out" || fail "uplink cut: the host answers: $out"
  grep -q '^From ' <<<"$out" && fail "uplink cut: the box reports an error rather than dropping: $out"
  fresh_name && fail "uplink cut: $KVZ_LAB_NAME_FAST resolves"
  box_uplink up
  answers "$KVZ_LAB_HOST" || fail "uplink back: the host does not answer"
  fresh_name || fail "uplink back: $KVZ_LAB_NAME_FAST does not resolve"

  # The program's link cut at the box: neither answers; the default route stays, without carrier.
  box_lan down
  answers "$KVZ_LAB_BOX_ADDRESS" && fail "link cut: the box answers"
  answers "$KVZ_LAB_HOST" && fail "link cut: the host answers"
  ip route show default | grep -q linkdown || fail "link cut: the default route is not marked linkdown: $(ip route)"
  box_lan up
  # (Address resolution of the box, given up during the cut, resumes at its next retry.)
  for _ in $(seq 30); do answers "$KVZ_LAB_BOX_ADDRESS" && break; sleep 0.1; done
  answers "$KVZ_LAB_BOX_ADDRESS" || fail "link back: the box does not answer"
  answers "$KVZ_LAB_HOST" || fail "link back: the host does not answer"

  # The name service silent while the host answers, the cause the program calls "DNS".
  dns_mode silent
  fresh_name && fail "dns silent: $KVZ_LAB_NAME_FAST resolves"
  answers "$KVZ_LAB_HOST" || fail "dns silent: the host does not answer"
  dns_mode relay
  lab_fenced || fail "the box layout is no longer fenced after the cuts: $(ip route show)"
  [ "$failures" -eq 0 ] && echo "the lab's box is sound"
  exit $((failures > 0))
fi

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
link up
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
