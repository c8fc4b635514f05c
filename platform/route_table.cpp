#include "platform/route_table.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace kvz::platform {
namespace {

// A netlink socket to the kernel's routing service, closed on scope exit.
class RouteSocket {
 public:
  RouteSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) return;
    // The kernel answers a request before sendto returns (a dump as it is read), so a reply
    // never takes long; the bound only guards against a reply that never comes.
    timeval limit{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RouteSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct RouteRequest {
  nlmsghdr header;
  rtmsg route;
  char attributes[32];
};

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
};

RouteMessage routeMessageOf(const nlmsghdr* header) {
  RouteMessage message;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  message.route = *route;
  message.table = route->rtm_table;
  int length = int(RTM_PAYLOAD(header));
  for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    const unsigned size = RTA_PAYLOAD(attribute);
    switch (attribute->rta_type) {
      case RTA_GATEWAY:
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
      case RTA_MULTIPATH: {
        // An equal-cost route: the kernel spreads flows over its nexthops; the first nexthop's
        // gateway stands for them (a box with two uplinks is still one box to watch).
        if (message.gateway || size < sizeof(rtnexthop)) break;
        const auto* nexthop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
        if (nexthop->rtnh_len < sizeof(rtnexthop) || nexthop->rtnh_len > size) break;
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

KernelRoute routeOf(const RouteMessage& message) {
  KernelRoute result;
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
      break;
  }
  return result;
}

KernelRoute failed(int error) {
  KernelRoute result;
  result.error = error;
  return result;
}

// Sends request and hands each route message of the answer to onRoute until the answer ends
// (NLMSG_DONE for a dump, the single message otherwise). Returns 0 or an errno: the kernel's
// (NLMSG_ERROR) or the socket's.
template <typename OnRoute>
int exchange(RouteRequest& request, bool dump, OnRoute onRoute) {
  RouteSocket socket;
  if (socket.fd() < 0) return errno;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(socket.fd(), &request, request.header.nlmsg_len, 0,
                    reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;
  // Large enough for any route message; the kernel sizes its dump parts to the reader's buffer
  // up to a page's worth at a time.
  std::vector<char> buffer(32768);
  for (;;) {
    const ssize_t length = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (length < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (length == 0) return EPROTO;
    int remaining = int(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (header->nlmsg_type == NLMSG_DONE) return 0;
      if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return -error->error;  // 0 is an acknowledgement
      }
      if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        continue;
      onRoute(routeMessageOf(header));
      if (!dump) return 0;
    }
  }
}

RouteRequest routeRequest(std::uint16_t flags) {
  static std::atomic<std::uint32_t> nextSequence{1};
  RouteRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = flags;
  request.header.nlmsg_seq = nextSequence++;
  request.route.rtm_family = AF_INET;
  return request;
}

}  // namespace

KernelRoute kernelRouteTo(std::uint32_t destination) {
  RouteRequest request = routeRequest(NLM_F_REQUEST);
  request.route.rtm_dst_len = 32;
  addAttribute(request, RTA_DST, &destination, sizeof destination);
  std::optional<RouteMessage> answer;
  const int error = exchange(request, false, [&](const RouteMessage& route) { answer = route; });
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
  if (!answer) return failed(EPROTO);
  return routeOf(*answer);
}

KernelRoute kernelDefaultRoute() {
  RouteRequest request = routeRequest(NLM_F_REQUEST | NLM_F_DUMP);
  std::optional<RouteMessage> chosen;
  const int error = exchange(request, true, [&](const RouteMessage& route) {
    if (route.table != RT_TABLE_MAIN || route.route.rtm_dst_len != 0) return;
    if (route.route.rtm_flags & RTNH_F_DEAD) return;
    if (!chosen || route.priority < chosen->priority) chosen = route;
  });
  if (error != 0) return failed(error);
  if (!chosen) return KernelRoute{};
  return routeOf(*chosen);
}

}  // namespace kvz::platform
