#!/usr/bin/env bash
# The lab's fence check refuses every way out it is meant to catch: builds the lab (lab.sh) in
# each layout (the box one with each of its default routes), breaks it one way at a time, inside
# the lab's own namespaces (a default route or a route out in the box or the host, the program's
# default route not the one of its layout, an unreachable
# half missing, IPv6 forwarding on the box, an extra link), and expects lab_assert_isolated to
# refuse each, then to accept the lab again once it is repaired. Needs root; exits 77 without.
# shellcheck disable=SC2016  # the breaks and repairs are evaluated later, on purpose
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=lab.sh
source "$here/lab.sh"
lab_require
trap lab_down EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# refused WHAT REASON BREAK REPAIR: BREAK must make the check refuse, saying REASON (an extended
# regular expression); REPAIR undoes it. The lab must be accepted again after all repairs.
refused() {
  local what="$1" reason="$2" break="$3" repair="$4" said
  if ! eval "$break"; then
    fail "$what: could not break the lab ($break)"
    return
  fi
  if said="$(lab_assert_isolated 2>&1)"; then
    fail "$what: the fence check accepted it"
  elif ! grep -qE -- "$reason" <<<"$said"; then
    fail "$what: the fence check refused for another reason: $said"
  fi
  eval "$repair" || fail "$what: could not repair the lab ($repair)"
}

# (host, prog and box are named by the command texts that refused evaluates.)
# shellcheck disable=SC2034
for layout in pair box box-device; do
  LAB_TOPOLOGY="${layout%-device}" LAB_BOX_ROUTE=gateway
  [ "$layout" = box-device ] && LAB_BOX_ROUTE=device
  LAB_ID="$$-$layout"
  LAB_PROG="kvzlab-${LAB_ID}-prog" LAB_HOSTNS="kvzlab-${LAB_ID}-host" LAB_BOXNS="kvzlab-${LAB_ID}-box"
  if [ "$LAB_TOPOLOGY" = box ]; then LAB_PROG_ADDR="$LAB_LAN_NET.1"; else LAB_PROG_ADDR="$LAB_NET.1"; fi
  lab_up || { fail "$layout: could not build the lab"; continue; }
  lab_assert_isolated || fail "$layout: the fence check refuses the lab as built"
  host=(ip -n "$LAB_HOSTNS")
  prog=(ip -n "$LAB_PROG")
  box=(ip -n "$LAB_BOXNS")
  refused "$layout: a default route in the host namespace" "$LAB_HOSTNS has a default route" \
    '"${host[@]}" route add default dev "$LAB_LINK"' '"${host[@]}" route del default'
  refused "$layout: an extra link in the program namespace" "$LAB_PROG has other links" \
    '"${prog[@]}" link add extra0 type veth peer name extra1' '"${prog[@]}" link del extra0'
  if [ "$LAB_TOPOLOGY" = pair ]; then
    refused "pair: a default route in the program namespace" "$LAB_PROG has a default route" \
      '"${prog[@]}" route add default dev "$LAB_LINK"' '"${prog[@]}" route del default'
    refused "pair: no unreachable route for the lab prefix" "$LAB_PROG lacks the unreachable route" \
      '"${prog[@]}" route del unreachable 10.77.0.0/16' '"${prog[@]}" route add unreachable 10.77.0.0/16'
  else
    if [ "$LAB_BOX_ROUTE" = device ]; then
      refused "box-device: the program's default route not straight onto its link" \
        "default route is .*, not 'default dev $LAB_LINK scope link'" \
        '"${prog[@]}" route replace default via "$LAB_BOX_LAN_ADDR" dev "$LAB_LINK"' \
        '"${prog[@]}" route replace default dev "$LAB_LINK"'
    else
      refused "box: the program's default route not via the box" \
        "default route is .*, not 'default via $LAB_BOX_LAN_ADDR dev $LAB_LINK'" \
        '"${prog[@]}" route replace default dev "$LAB_LINK"' \
        '"${prog[@]}" route replace default via "$LAB_BOX_LAN_ADDR" dev "$LAB_LINK"'
    fi
    refused "box: a default route in the box" "$LAB_BOXNS has a default route" \
      '"${box[@]}" route add default via "$LAB_HOST_ADDR" dev "$LAB_BOX_WAN"' '"${box[@]}" route del default'
    refused "box: a route out of the lab in the box" "the box has other routes" \
      '"${box[@]}" route add 192.168.1.0/24 via "$LAB_HOST_ADDR" dev "$LAB_BOX_WAN"' \
      '"${box[@]}" route del 192.168.1.0/24'
    refused "box: an unreachable half missing" "lacks the unreachable route for 128.0.0.0/1" \
      '"${box[@]}" route del unreachable 128.0.0.0/1' '"${box[@]}" route add unreachable 128.0.0.0/1'
    refused "box: IPv6 forwarding on the box" "the box routes IPv6" \
      'ip netns exec "$LAB_BOXNS" sh -c "echo 1 >/proc/sys/net/ipv6/conf/all/forwarding"' \
      'ip netns exec "$LAB_BOXNS" sh -c "echo 0 >/proc/sys/net/ipv6/conf/all/forwarding"'
  fi
  lab_assert_isolated || fail "$layout: the fence check refuses the repaired lab"
  lab_down
done

[ "$failures" -eq 0 ] && echo "the fence check refuses every breach tried"
exit $((failures > 0))
