#pragma once

#include <cstdint>

namespace kvz::platform {

// What the kernel's IPv4 routing table says about reaching a destination.
struct KernelRoute {
  enum class Kind {
    NoRoute,    // no route, or an unreachable, prohibit or blackhole one
    NoGateway,  // a route straight onto a link (the destination is a neighbour) or to this host
    Gateway,    // a route through a gateway
  };
  Kind kind = Kind::NoRoute;
  std::uint32_t gateway = 0;  // network order; Gateway only
  // The link the route leaves by (RTA_OIF; a multipath route's first), 0 for NoRoute.
  int interfaceIndex = 0;
  int error = 0;  // the errno when the table could not be read (kind is NoRoute)

  bool operator==(const KernelRoute&) const = default;
};

// The route the kernel would use for a packet to destination (network order), asked through
// netlink (RTM_GETROUTE); the gateway is that route's RTA_GATEWAY.
KernelRoute kernelRouteTo(std::uint32_t destination);

// The default route of the main table: of the default routes there, the one with the lowest
// metric, as the kernel picks it; one the kernel marks dead (its link is down and
// ignore_routes_with_linkdown is set) is passed over.
KernelRoute kernelDefaultRoute();

}  // namespace kvz::platform
