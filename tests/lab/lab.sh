# The KVZ network lab: network namespaces of our own joined by veth pairs, sourced by the lab
# scripts (run-in-lab.sh, the benchmarks). Needs root. Two layouts ($LAB_TOPOLOGY):
#
# pair (the default): the program namespace and the test host namespace on one link.
#   program namespace  kvzlab-<id>-prog   lab0 10.77.7.1/24   lo up
#       no default route; "unreachable 10.77.0.0/16", so that lab traffic has nowhere else to go,
#       even while lab0 is down; /etc/netns/<name>/resolv.conf and hosts point at the lab's DNS.
#   test host namespace kvzlab-<id>-host  lab0 10.77.7.2/24 (and 10.77.7.3, a second address)
#       kernel echo replies off; kvz_lab_responder answers echoes as $LAB_CONTROL says;
#       dnsmasq on 10.77.7.2:53 (cache off), with kvz_lab_dns_delay on 10.77.7.3:53 in front of
#       it (the program namespace's name server), which gives
#         fast.kvzlab.test     answered at once (10.77.7.2)
#         slow.kvzlab.test     answered 1.5 s after each query (the relay holds dnsmasq's answer)
#         never.kvzlab.test    never answered (the relay reads and drops it)
#         missing.kvzlab.test  does not exist (NXDOMAIN from dnsmasq)
#         v6only.kvzlab.test   has an IPv6 address (fd00::9) and no IPv4 one
#       and filehost.kvzlab.test is in the program namespace's hosts file only. dnsmasq gives
#       its answers a TTL of $LAB_DNS_TTL s (300 by default), as real answers have one; the
#       relay can make the whole name service fail ($LAB_DNS_CONTROL: relay, nxdomain,
#       servfail, silent; lab_set_dns_mode).
#       (dnsmasq answers every waiting copy of a question when one answer comes in, so a delaying
#       server behind it would not delay a query repeated every second: the delay sits in front.)
#
# box: a home line. A third namespace, the box, routes between the program and the test host
# (which stands for the internet), so the program's default route has a gateway that answers
# echoes of its own, and a cut can fall on either side of it.
#   program namespace  kvzlab-<id>-prog   lab0 10.77.6.1/24, default via 10.77.6.254 (the box)
#   box namespace      kvzlab-<id>-box    lan0 10.77.6.254/24 <-> program, wan0 10.77.7.254/24
#       <-> test host; forwarding on, kernel echo replies on; no default route: besides its two
#       links, "unreachable 0.0.0.0/1" and "unreachable 128.0.0.0/1", so that whatever the
#       program sends outside the lab ends at the box.
#   test host namespace as in pair, 10.77.7.2 and .3 on lab0, with "10.77.6.0/24 via 10.77.7.254".
#   With LAB_BOX_ROUTE=device (gateway by default), the program's default route goes straight
#   onto its link, "default dev lab0", as a PPPoE or VPN line's does: no gateway to echo; the
#   box answers address resolution on lan0 for the addresses it routes (proxy ARP), so the
#   program's packets still reach it, and nothing else.
#   Cuts (program_driver.sh): box_uplink down|up (the box forwards nothing between its links:
#   policy rules that drop, so nothing answers, as when the provider's network fails) and
#   box_lan down|up (the box's end of the program's link goes down: the program's link loses
#   its carrier, as when a cable is pulled or the Wi-Fi is lost).
#   With LAB_DNS_CACHE=1 the box is also the program's name server, as home boxes are: a
#   caching dnsmasq on 10.77.6.254:53 that asks the relay above, so a name's answers come from
#   the box's cache while their time to live lasts and late from upstream once it has expired.
#
# The machine's own namespace is never joined to the lab: each veth pair is made inside a lab
# namespace with its peer sent straight to the next one, and lab_assert_isolated checks where
# every lab link's peer lives before anything starts.
#
# Use: lab_up (after `trap lab_down EXIT INT TERM`), lab_check, lab_exec_prog CMD...,
# lab_set_mode "reply 20" | "drop" | ..., lab_set_dns_mode relay | nxdomain | servfail | silent;
# lab_down always runs and is safe to run twice.
# LAB_RESPONDER and LAB_DNS_DELAY name the two helper programs (default: in $KVZ_BUILD_DIR).

LAB_ID="${LAB_ID:-$$}"
LAB_PROG="kvzlab-${LAB_ID}-prog"
LAB_HOSTNS="kvzlab-${LAB_ID}-host"
LAB_LINK=lab0
LAB_NET=10.77.7
LAB_TOPOLOGY="${LAB_TOPOLOGY:-pair}"
LAB_BOX_ROUTE="${LAB_BOX_ROUTE:-gateway}"
LAB_BOXNS="kvzlab-${LAB_ID}-box"
LAB_BOX_LAN=lan0
LAB_BOX_WAN=wan0
LAB_LAN_NET=10.77.6
LAB_BOX_LAN_ADDR="$LAB_LAN_NET.254"
LAB_BOX_WAN_ADDR="$LAB_NET.254"
if [ "$LAB_TOPOLOGY" = box ]; then LAB_PROG_ADDR="$LAB_LAN_NET.1"; else LAB_PROG_ADDR="$LAB_NET.1"; fi
LAB_HOST_ADDR="$LAB_NET.2"
LAB_OTHER_ADDR="$LAB_NET.3"
LAB_DOMAIN=kvzlab.test
LAB_REPLY_DELAY_MS="${LAB_REPLY_DELAY_MS:-20}"
LAB_DNS_DELAY_MS="${LAB_DNS_DELAY_MS:-1500}"
LAB_DNS_TTL="${LAB_DNS_TTL:-300}"
LAB_DNS_CACHE="${LAB_DNS_CACHE:-0}"

LAB_DIR=""
LAB_PIDS=()
LAB_MADE_NETNS=()
LAB_MADE_ETC=""

lab_log() { echo "lab: $*" >&2; }

# Exit code 77 tells ctest the test was skipped.
lab_require() {
  if [ "$(id -u)" -ne 0 ]; then
    lab_log "skipped: the lab needs root (network namespaces)"
    exit 77
  fi
  local tool
  for tool in ip dnsmasq ping getent; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
      lab_log "skipped: $tool is not installed (see scripts/install-deps.sh)"
      exit 77
    fi
  done
  local build="${KVZ_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
  LAB_RESPONDER="${LAB_RESPONDER:-$build/kvz_lab_responder}"
  LAB_DNS_DELAY="${LAB_DNS_DELAY:-$build/kvz_lab_dns_delay}"
  for tool in "$LAB_RESPONDER" "$LAB_DNS_DELAY"; do
    if [ ! -x "$tool" ]; then
      lab_log "missing $tool: build the project first (or set KVZ_BUILD_DIR)"
      exit 1
    fi
  done
}

lab_dnsmasq() {
  if command -v dnsmasq >/dev/null 2>&1; then command -v dnsmasq; else echo /usr/sbin/dnsmasq; fi
}

lab_exec_prog() { ip netns exec "$LAB_PROG" "$@"; }
lab_exec_host() { ip netns exec "$LAB_HOSTNS" "$@"; }

# Switches the responder; the rename makes the change atomic for its reader.
lab_set_mode() {
  printf '%s\n' "$*" >"$LAB_CONTROL.new" && mv -f "$LAB_CONTROL.new" "$LAB_CONTROL"
}

lab_set_dns_mode() {
  printf '%s\n' "$1" >"$LAB_DNS_CONTROL.new" && mv -f "$LAB_DNS_CONTROL.new" "$LAB_DNS_CONTROL"
}

lab_start() {  # lab_start NAME CMD... : starts CMD in the host namespace, remembers its pid
  local name="$1"
  shift
  ip netns exec "$LAB_HOSTNS" "$@" >"$LAB_DIR/$name.out" 2>&1 &
  LAB_PIDS+=("$!")
}

lab_namespaces() {
  if [ "$LAB_TOPOLOGY" = box ]; then
    echo "$LAB_PROG" "$LAB_BOXNS" "$LAB_HOSTNS"
  else
    echo "$LAB_PROG" "$LAB_HOSTNS"
  fi
}

lab_host_addresses() {
  ip -n "$LAB_HOSTNS" addr add "$LAB_HOST_ADDR/24" dev "$LAB_LINK" &&
    ip -n "$LAB_HOSTNS" addr add "$LAB_OTHER_ADDR/24" dev "$LAB_LINK" &&
    ip -n "$LAB_HOSTNS" link set "$LAB_LINK" up
}

# program lab0 <-> lab0 test host, on one subnet.
lab_link_pair() {
  ip -n "$LAB_PROG" link add "$LAB_LINK" type veth peer name "$LAB_LINK" netns "$LAB_HOSTNS" ||
    return 1
  ip -n "$LAB_PROG" addr add "$LAB_PROG_ADDR/24" dev "$LAB_LINK" || return 1
  lab_host_addresses || return 1
  ip -n "$LAB_PROG" link set "$LAB_LINK" up || return 1
  ip -n "$LAB_PROG" route add unreachable "${LAB_NET%.*}.0.0/16"
}

# program lab0 <-> lan0 box wan0 <-> lab0 test host, a subnet on each side of the box.
lab_link_box() {
  ip -n "$LAB_PROG" link add "$LAB_LINK" type veth peer name "$LAB_BOX_LAN" netns "$LAB_BOXNS" ||
    return 1
  ip -n "$LAB_BOXNS" link add "$LAB_BOX_WAN" type veth peer name "$LAB_LINK" netns "$LAB_HOSTNS" ||
    return 1
  ip -n "$LAB_PROG" addr add "$LAB_PROG_ADDR/24" dev "$LAB_LINK" || return 1
  ip -n "$LAB_BOXNS" addr add "$LAB_BOX_LAN_ADDR/24" dev "$LAB_BOX_LAN" || return 1
  ip -n "$LAB_BOXNS" addr add "$LAB_BOX_WAN_ADDR/24" dev "$LAB_BOX_WAN" || return 1
  lab_host_addresses || return 1
  ip -n "$LAB_PROG" link set "$LAB_LINK" up || return 1
  ip -n "$LAB_BOXNS" link set "$LAB_BOX_LAN" up || return 1
  ip -n "$LAB_BOXNS" link set "$LAB_BOX_WAN" up || return 1
  # Two halves rather than an unreachable default: the box has no default route at all, and
  # anything sent outside its two links gets "net unreachable" from it.
  ip -n "$LAB_BOXNS" route add unreachable 0.0.0.0/1 || return 1
  ip -n "$LAB_BOXNS" route add unreachable 128.0.0.0/1 || return 1
  # A box answers echoes itself (the program's gateway echo) and forwards between its links.
  ip netns exec "$LAB_BOXNS" sh -c \
    'echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all && echo 1 >/proc/sys/net/ipv4/ip_forward' ||
    return 1
  if [ "$LAB_BOX_ROUTE" = device ]; then
    # (At once: a proxy's answers are otherwise held up to 0.8 s, proxy_delay.)
    ip netns exec "$LAB_BOXNS" sh -c "echo 1 >/proc/sys/net/ipv4/conf/$LAB_BOX_LAN/proxy_arp &&
      echo 0 >/proc/sys/net/ipv4/neigh/$LAB_BOX_LAN/proxy_delay" || return 1
    ip -n "$LAB_PROG" route add default dev "$LAB_LINK" || return 1
  else
    ip -n "$LAB_PROG" route add default via "$LAB_BOX_LAN_ADDR" dev "$LAB_LINK" || return 1
  fi
  ip -n "$LAB_HOSTNS" route add "$LAB_LAN_NET.0/24" via "$LAB_BOX_WAN_ADDR" dev "$LAB_LINK"
}

lab_up() {
  lab_require
  LAB_DIR="$(mktemp -d "/tmp/kvzlab-${LAB_ID}.XXXXXX")"
  LAB_CONTROL="$LAB_DIR/responder.mode"
  LAB_DNS_CONTROL="$LAB_DIR/dns.mode"
  export LAB_DIR LAB_CONTROL LAB_DNS_CONTROL
  case "$LAB_TOPOLOGY" in
    pair | box) ;;
    *) lab_log "unknown LAB_TOPOLOGY '$LAB_TOPOLOGY' (pair or box)"; return 1 ;;
  esac
  case "$LAB_BOX_ROUTE" in
    gateway | device) ;;
    *) lab_log "unknown LAB_BOX_ROUTE '$LAB_BOX_ROUTE' (gateway or device)"; return 1 ;;
  esac
  local nameserver="$LAB_OTHER_ADDR"
  if [ "$LAB_DNS_CACHE" = 1 ]; then
    [ "$LAB_TOPOLOGY" = box ] || { lab_log "LAB_DNS_CACHE=1 needs the box (LAB_TOPOLOGY=box)"; return 1; }
    nameserver="$LAB_BOX_LAN_ADDR"
  fi
  local ns
  for ns in $(lab_namespaces); do
    if grep -qw -- "$ns" <<<"$(ip netns list)"; then
      lab_log "namespace $ns exists already; not touching it"
      return 1
    fi
    ip netns add "$ns" || return 1
    LAB_MADE_NETNS+=("$ns")
    ip -n "$ns" link set lo up || return 1
  done

  if [ "$LAB_TOPOLOGY" = box ]; then lab_link_box || return 1; else lab_link_pair || return 1; fi
  ip -n "$LAB_HOSTNS" route add unreachable "${LAB_NET%.*}.0.0/16" || return 1
  # (/proc/sys/net shows the writer's namespace; no need for procps' sysctl.)
  ip netns exec "$LAB_HOSTNS" sh -c 'echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all' || return 1
  lab_assert_isolated || return 1

  # Name service of the program namespace; `ip netns exec` bind-mounts these over /etc.
  if [ -e "/etc/netns/$LAB_PROG" ]; then
    lab_log "/etc/netns/$LAB_PROG exists already; not touching it"
    return 1
  fi
  mkdir -p "/etc/netns/$LAB_PROG"
  LAB_MADE_ETC="/etc/netns/$LAB_PROG"
  printf 'nameserver %s\n' "$nameserver" >"$LAB_MADE_ETC/resolv.conf"
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n%s\tfilehost.%s\n' "$LAB_HOST_ADDR" "$LAB_DOMAIN" \
    >"$LAB_MADE_ETC/hosts"

  lab_set_mode "reply $LAB_REPLY_DELAY_MS"
  lab_set_dns_mode relay
  lab_start responder "$LAB_RESPONDER" --control "$LAB_CONTROL" --log "$LAB_DIR/responder.log" \
    --other-source "$LAB_OTHER_ADDR"
  lab_start dnsmasq "$(lab_dnsmasq)" --keep-in-foreground --conf-file=/dev/null --no-resolv \
    --no-hosts --cache-size=0 --local-ttl="$LAB_DNS_TTL" --port=53 --listen-address="$LAB_HOST_ADDR" --bind-interfaces \
    --user=root --pid-file="$LAB_DIR/dnsmasq.pid" --dhcp-leasefile="$LAB_DIR/dnsmasq.leases" \
    --log-facility="$LAB_DIR/dnsmasq.log" --log-queries --local="/$LAB_DOMAIN/" \
    --address="/fast.$LAB_DOMAIN/$LAB_HOST_ADDR" --address="/slow.$LAB_DOMAIN/$LAB_HOST_ADDR" \
    --host-record="v6only.$LAB_DOMAIN,fd00::9"
  lab_start dns-delay "$LAB_DNS_DELAY" --listen "$LAB_OTHER_ADDR" --port 53 \
    --relay-to "$LAB_HOST_ADDR" --relay-port 53 --delay-ms "$LAB_DNS_DELAY_MS" \
    --slow "slow.$LAB_DOMAIN" --silent "never.$LAB_DOMAIN" --control "$LAB_DNS_CONTROL" \
    --log "$LAB_DIR/dns-delay.log"
  if [ "$LAB_DNS_CACHE" = 1 ]; then
    # The box's own cache (dnsmasq's default size), asking the relay for what it does not hold.
    ip netns exec "$LAB_BOXNS" "$(lab_dnsmasq)" --keep-in-foreground --conf-file=/dev/null \
      --no-resolv --no-hosts --server="$LAB_OTHER_ADDR" --port=53 \
      --listen-address="$LAB_BOX_LAN_ADDR" --bind-interfaces --user=root \
      --pid-file="$LAB_DIR/box-dnsmasq.pid" --dhcp-leasefile="$LAB_DIR/box-dnsmasq.leases" \
      --log-facility="$LAB_DIR/box-dnsmasq.log" --log-queries >"$LAB_DIR/box-dnsmasq.out" 2>&1 &
    LAB_PIDS+=("$!")
  fi

  export KVZ_LAB_HOST="$LAB_HOST_ADDR" KVZ_LAB_OTHER_HOST="$LAB_OTHER_ADDR"
  export KVZ_LAB_PROGRAM_ADDRESS="$LAB_PROG_ADDR" KVZ_LAB_LINK="$LAB_LINK"
  export KVZ_LAB_CONTROL="$LAB_CONTROL" KVZ_LAB_RESPONDER_LOG="$LAB_DIR/responder.log"
  export KVZ_LAB_REPLY_DELAY_MS="$LAB_REPLY_DELAY_MS" KVZ_LAB_DNS_DELAY_MS="$LAB_DNS_DELAY_MS"
  export KVZ_LAB_DNS_CONTROL="$LAB_DNS_CONTROL" KVZ_LAB_DNS_LOG="$LAB_DIR/dns-delay.log"
  export KVZ_LAB_DNS_TTL="$LAB_DNS_TTL"
  export KVZ_LAB_NAME_FAST="fast.$LAB_DOMAIN" KVZ_LAB_NAME_SLOW="slow.$LAB_DOMAIN"
  export KVZ_LAB_NAME_NEVER="never.$LAB_DOMAIN" KVZ_LAB_NAME_MISSING="missing.$LAB_DOMAIN"
  export KVZ_LAB_NAME_HOSTS_FILE="filehost.$LAB_DOMAIN" KVZ_LAB_NAME_AAAA_ONLY="v6only.$LAB_DOMAIN"
  export KVZ_LAB_DNS_CACHE="$LAB_DNS_CACHE"
  export KVZ_LAB_TOPOLOGY="$LAB_TOPOLOGY"
  if [ "$LAB_TOPOLOGY" = box ]; then
    export KVZ_LAB_BOX_NETNS="$LAB_BOXNS" KVZ_LAB_BOX_ADDRESS="$LAB_BOX_LAN_ADDR"
    export KVZ_LAB_BOX_UPLINK_ADDRESS="$LAB_BOX_WAN_ADDR"
    export KVZ_LAB_BOX_LAN="$LAB_BOX_LAN" KVZ_LAB_BOX_WAN="$LAB_BOX_WAN"
    export KVZ_LAB_BOX_ROUTE="$LAB_BOX_ROUTE"
  fi

  # Wait for dnsmasq to answer before anyone uses the lab.
  local i
  for i in $(seq 50); do
    if lab_exec_prog timeout 2 getent ahostsv4 "fast.$LAB_DOMAIN" >/dev/null 2>&1; then return 0; fi
    for ns in "${LAB_PIDS[@]}"; do
      if ! kill -0 "$ns" 2>/dev/null; then
        lab_log "a lab service ended early:"
        cat "$LAB_DIR"/*.out >&2
        return 1
      fi
    done
    sleep 0.1
  done
  lab_log "the lab's DNS server does not answer"
  cat "$LAB_DIR"/*.out >&2
  return 1
}

# Refuses to go on unless the lab is really apart from the machine: every lab namespace another
# network namespace, every lab link's peer in the lab namespace it should be in, and no way out:
# in pair, no default route anywhere and the lab prefix ending in an unreachable route; in box,
# the program's only default route via the box's address (or straight onto its link with
# LAB_BOX_ROUTE=device), and the box with no default route,
# nothing but its two links and the unreachable halves of the address space, no IPv6 forwarding.
lab_assert_isolated() {
  local ours theirs ns
  ours="$(readlink /proc/self/ns/net)"
  for ns in $(lab_namespaces); do
    theirs="$(ip netns exec "$ns" readlink /proc/self/ns/net)"
    if [ -z "$theirs" ] || [ "$ours" = "$theirs" ]; then
      lab_log "$ns is not a namespace of its own"
      return 1
    fi
  done
  if [ "$LAB_TOPOLOGY" = box ]; then
    lab_assert_links "$LAB_PROG" "$LAB_LINK:$LAB_BOXNS" || return 1
    lab_assert_links "$LAB_BOXNS" "$LAB_BOX_LAN:$LAB_PROG" "$LAB_BOX_WAN:$LAB_HOSTNS" || return 1
    lab_assert_links "$LAB_HOSTNS" "$LAB_LINK:$LAB_BOXNS" || return 1
  else
    lab_assert_links "$LAB_PROG" "$LAB_LINK:$LAB_HOSTNS" || return 1
    lab_assert_links "$LAB_HOSTNS" "$LAB_LINK:$LAB_PROG" || return 1
  fi

  local no_default=("$LAB_HOSTNS") fenced=("$LAB_HOSTNS")
  if [ "$LAB_TOPOLOGY" = box ]; then
    no_default+=("$LAB_BOXNS")
  else
    no_default+=("$LAB_PROG")
    fenced+=("$LAB_PROG")
  fi
  for ns in "${no_default[@]}"; do
    if [ -n "$(ip -n "$ns" route show default)" ] || [ -n "$(ip -n "$ns" -6 route show default)" ]; then
      lab_log "$ns has a default route; refusing to run"
      return 1
    fi
  done
  for ns in "${fenced[@]}"; do
    if ! grep -q "^unreachable ${LAB_NET%.*}.0.0/16" <<<"$(ip -n "$ns" route show)"; then
      lab_log "$ns lacks the unreachable route for the lab prefix"
      return 1
    fi
  done
  [ "$LAB_TOPOLOGY" = box ] || return 0

  local default expected="default via $LAB_BOX_LAN_ADDR dev $LAB_LINK"
  [ "$LAB_BOX_ROUTE" = device ] && expected="default dev $LAB_LINK scope link"
  default="$(ip -n "$LAB_PROG" route show default | sed 's/ *$//')"
  if [ "$default" != "$expected" ] ||
    [ -n "$(ip -n "$LAB_PROG" -6 route show default)" ]; then
    lab_log "the program namespace's default route is '$default', not '$expected'; refusing to run"
    return 1
  fi
  if ! grep -q " inet $LAB_BOX_LAN_ADDR/24 " <<<"$(ip -n "$LAB_BOXNS" -o -4 addr show dev "$LAB_BOX_LAN")"; then
    lab_log "the box namespace does not hold the program's gateway $LAB_BOX_LAN_ADDR"
    return 1
  fi
  local routes half
  routes="$(ip -n "$LAB_BOXNS" route show)"
  for half in 0.0.0.0/1 128.0.0.0/1; do
    grep -q "^unreachable $half" <<<"$routes" || {
      lab_log "the box lacks the unreachable route for $half"
      return 1
    }
  done
  # Every other route of the box is one of its two links.
  if grep -vE "^unreachable |^$LAB_LAN_NET\.0/24 dev $LAB_BOX_LAN |^$LAB_NET\.0/24 dev $LAB_BOX_WAN " \
    <<<"$routes" | grep -q .; then
    lab_log "the box has other routes than its links: $routes"
    return 1
  fi
  if [ -n "$(ip -n "$LAB_BOXNS" -6 route show | grep -v '^fe80::/64 \|^::1 dev lo \|^unreachable ')" ] ||
    [ "$(ip netns exec "$LAB_BOXNS" cat /proc/sys/net/ipv6/conf/all/forwarding 2>/dev/null || echo 0)" != 0 ]; then
    lab_log "the box routes IPv6; refusing to run"
    return 1
  fi
}

# lab_assert_links NS LINK:PEER_NS...: NS has lo and exactly these links, each a veth whose other
# end is in PEER_NS.
lab_assert_links() {
  local ns="$1" spec shown
  shift
  shown="$(ip -n "$ns" -o link show)"
  if [ "$(grep -cv ': lo:' <<<"$shown")" -ne $# ]; then
    lab_log "$ns has other links than lo and the lab's: $shown"
    return 1
  fi
  for spec in "$@"; do
    if ! grep -qE "^[0-9]+: ${spec%%:*}@.* link-netns ${spec#*:}( |\$)" <<<"$shown"; then
      lab_log "$ns: ${spec%%:*} is not a link to ${spec#*:}; refusing to run"
      return 1
    fi
  done
}

# The lab as iputils ping and the C library's resolver see it.
lab_check() {
  local out
  out="$(lab_exec_prog ping -n -c 3 -i 0.2 -W 2 "$LAB_HOST_ADDR" 2>&1)" || {
    lab_log "ping to the test host failed:"
    echo "$out" >&2
    return 1
  }
  # The quickest of three: a busy machine may hold any one reply up.
  local fastest
  fastest="$(echo "$out" | awk -F'= ' '/^rtt/ { split($2, v, "/"); print int(v[1]) }')"
  if [ "$fastest" -lt "$LAB_REPLY_DELAY_MS" ] || [ "$fastest" -gt $((LAB_REPLY_DELAY_MS + 5)) ]; then
    lab_log "ping round trip ${fastest} ms, expected about $LAB_REPLY_DELAY_MS ms:"
    echo "$out" >&2
    return 1
  fi
  local name expected got
  for name in "fast.$LAB_DOMAIN" "filehost.$LAB_DOMAIN"; do
    got="$(lab_exec_prog getent ahostsv4 "$name" | awk 'NR == 1 { print $1 }')"
    if [ "$got" != "$LAB_HOST_ADDR" ]; then
      lab_log "getent $name gave '$got', expected $LAB_HOST_ADDR"
      return 1
    fi
  done
  if lab_exec_prog getent ahostsv4 "missing.$LAB_DOMAIN" >/dev/null 2>&1; then
    lab_log "missing.$LAB_DOMAIN resolves"
    return 1
  fi
  if lab_exec_prog ping -n -c 1 -W 1 "$LAB_NET.99" >/dev/null 2>&1; then
    lab_log "an address nobody holds answers"
    return 1
  fi
  if [ "$LAB_TOPOLOGY" = box ] && ! lab_exec_prog ping -n -c 1 -W 1 "$LAB_BOX_LAN_ADDR" >/dev/null 2>&1; then
    lab_log "the box does not answer"
    return 1
  fi
  lab_log "ready ($LAB_TOPOLOGY): ping ${fastest} ms to $LAB_HOST_ADDR, names resolve through $(awk '{ print $2 }' "$LAB_MADE_ETC/resolv.conf")"
}

lab_down() {
  local pid ns
  for pid in "${LAB_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${LAB_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  LAB_PIDS=()
  # Anything still running inside the lab was started by a lab user: end it by its id.
  for ns in "${LAB_MADE_NETNS[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  done
  for ns in "${LAB_MADE_NETNS[@]}"; do ip netns del "$ns" 2>/dev/null; done
  LAB_MADE_NETNS=()
  if [ -n "$LAB_MADE_ETC" ]; then
    rm -rf -- "$LAB_MADE_ETC"
    LAB_MADE_ETC=""
  fi
  if [ -n "$LAB_DIR" ] && [ -d "$LAB_DIR" ]; then
    if [ -n "${LAB_KEEP_DIR:-}" ]; then
      lab_log "lab files kept in $LAB_DIR"
    else
      rm -rf -- "$LAB_DIR"
    fi
    LAB_DIR=""
  fi
}
