/*
 * Asks the kernel over netlink which IPv4 route it would use for one destination, or which default
 * route its main table holds. Both queries build a request with routeRequest, send it through
 * exchange, and have each answer parsed into a RouteMessage before routeOf turns the one that was
 * kept into a KernelRoute. Nothing is shared between calls, so each call reads the kernel's state
 * afresh. "No route" is a normal result with error 0, while a failed exchange comes back through
 * failed() with its errno.
 */
#include "platform/route_table.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/netlink_exchange.h"

namespace kvz::platform {
namespace {

struct RouteRequest {
  // The three members lie back to back as the netlink message itself, so their order must stay.
  // The attributes must fit in 32 bytes, alignment included; a 4-byte one takes 8.
  nlmsghdr header;
  rtmsg route;
  char attributes[32];
};

// Appends one attribute at the aligned end of the message and moves nlmsg_len past it. A bare
// request is 16 + 12 = 28 bytes long; adding a 4-byte address writes rta_len 8 at offset 28 and
// leaves nlmsg_len at 36. The room left is not checked here, so the caller must keep within the
// attributes array.
void addAttribute(RouteRequest& request, unsigned short type, const void* data, unsigned size) {
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                              NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(attribute), data, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// One route message of an answer, with the attributes that matter here.
struct RouteMessage {
  rtmsg route{};
  std::optional<std::uint32_t> gateway;
  std::uint32_t priority = 0;
  std::uint32_t table = 0;
  int interfaceIndex = 0;
};

RouteMessage routeMessageOf(const nlmsghdr* header) {
  RouteMessage message;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  message.route = *route;
  // The header's table field has only 8 bits; an RTA_TABLE attribute, when present, replaces it
  // below with the full 32-bit number.
  message.table = route->rtm_table;
  int length = int(RTM_PAYLOAD(header));
  for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    const unsigned size = RTA_PAYLOAD(attribute);
    switch (attribute->rta_type) {
      case RTA_GATEWAY:
        // Only a 4-byte value is an IPv4 address; with any other size the gateway stays unset.
        if (size == 4) {
          std::uint32_t gateway = 0;
          std::memcpy(&gateway, RTA_DATA(attribute), 4);
          message.gateway = gateway;
        }
        break;
      case RTA_PRIORITY:
        if (size == 4) std::memcpy(&message.priority, RTA_DATA(attribute), 4);
        break;
      case RTA_TABLE:
        if (size == 4) std::memcpy(&message.table, RTA_DATA(attribute), 4);
        break;
      case RTA_OIF:
        if (size == 4) std::memcpy(&message.interfaceIndex, RTA_DATA(attribute), 4);
        break;
      case RTA_MULTIPATH: {
        // An equal-cost route: the kernel spreads flows over its nexthops; the first nexthop's
        // gateway stands for them (a box with two uplinks is still one box to watch).
        if (message.gateway || size < sizeof(rtnexthop)) break;
        const auto* nexthop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
        // rtnh_len counts the nexthop header and its nested attributes, so it must cover at least
        // the header and stay within the enclosing attribute before the inner loop may rely on it.
        if (nexthop->rtnh_len < sizeof(rtnexthop) || nexthop->rtnh_len > size) break;
        if (message.interfaceIndex == 0) message.interfaceIndex = nexthop->rtnh_ifindex;
        // What remains after the 8-byte nexthop header: an rtnh_len of 16 leaves 8 bytes, exactly
        // one gateway attribute.
        int nexthopLength = int(nexthop->rtnh_len - RTNH_LENGTH(0));
        for (auto* inner = reinterpret_cast<const rtattr*>(RTNH_DATA(nexthop));
             RTA_OK(inner, nexthopLength); inner = RTA_NEXT(inner, nexthopLength)) {
          if (inner->rta_type == RTA_GATEWAY && RTA_PAYLOAD(inner) == 4) {
            std::uint32_t gateway = 0;
            std::memcpy(&gateway, RTA_DATA(inner), 4);
            message.gateway = gateway;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return message;
}

// Reduces a parsed message to the three kinds callers distinguish. A unicast route without a
// gateway means the destination is on the link itself.
KernelRoute routeOf(const RouteMessage& message) {
  KernelRoute result;
  result.interfaceIndex = message.interfaceIndex;
  switch (message.route.rtm_type) {
    case RTN_UNICAST:
      if (message.gateway) {
        result.kind = KernelRoute::Kind::Gateway;
        result.gateway = *message.gateway;
      } else {
        result.kind = KernelRoute::Kind::NoGateway;
      }
      break;
    case RTN_LOCAL:
      result.kind = KernelRoute::Kind::NoGateway;
      break;
    default:  // unreachable, prohibit, blackhole, throw...
      // The kind stays NoRoute, and clearing the interface makes the result compare equal to a
      // default KernelRoute.
      result.interfaceIndex = 0;
      break;
  }
  return result;
}

// The kind stays NoRoute here too, so only a nonzero error tells a failed read from a missing
// route.
KernelRoute failed(int error) {
  KernelRoute result;
  result.error = error;
  return result;
}

// Sends request and hands each route message of the answer to onRoute until the answer ends.
// Returns 0 or an errno: the kernel's (NLMSG_ERROR) or the socket's.
template <typename OnRoute>
int exchange(RouteRequest& request, OnRoute onRoute) {
  return netlinkExchange(request.header, RTM_NEWROUTE, sizeof(rtmsg),
                         [&](const nlmsghdr& header) { onRoute(routeMessageOf(&header)); });
}

// Starts a request whose length covers just the two headers; addAttribute extends it.
// Value-initialisation zeroes the remaining fields, so callers set only what they need.
RouteRequest routeRequest(std::uint16_t flags) {
  RouteRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = flags;
  request.header.nlmsg_seq = nextNetlinkSequence();
  request.route.rtm_family = AF_INET;
  return request;
}

}  // namespace

KernelRoute kernelRouteTo(std::uint32_t destination) {
  RouteRequest request = routeRequest(NLM_F_REQUEST);
  // All 32 bits count: the question is about one address, not a network.
  request.route.rtm_dst_len = 32;
  addAttribute(request, RTA_DST, &destination, sizeof destination);
  std::optional<RouteMessage> answer;
  const int error = exchange(request, [&](const RouteMessage& route) { answer = route; });
  switch (error) {
    case 0:
      break;
    // The kernel's answer for no route at all, and for unreachable, prohibit and blackhole
    // routes: there is no way there, which is an answer, not a failure to read the table.
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EACCES:
    case EINVAL:
      return KernelRoute{};
    default:
      return failed(error);
  }
  // The exchange succeeded but brought no route message, which is reported as a protocol error
  // rather than as "no route".
  if (!answer) return failed(EPROTO);
  return routeOf(*answer);
}

KernelRoute kernelDefaultRoute() {
  RouteRequest request = routeRequest(NLM_F_REQUEST | NLM_F_DUMP);
  std::optional<RouteMessage> chosen;
  const int error = exchange(request, [&](const RouteMessage& route) {
    // The dump is filtered here: routes from other tables are skipped, and a prefix length of 0 is
    // what marks a default route.
    if (route.table != RT_TABLE_MAIN || route.route.rtm_dst_len != 0) return;
    if (route.route.rtm_flags & RTNH_F_DEAD) return;
    // A route without a priority attribute counts as metric 0 and so beats one with 100. The
    // strict comparison keeps the first of equals: of metrics 600, 100, 100, the second route is
    // kept.
    if (!chosen || route.priority < chosen->priority) chosen = route;
  });
  if (error != 0) return failed(error);
  if (!chosen) return KernelRoute{};
  return routeOf(*chosen);
}

}  // namespace kvz::platform
