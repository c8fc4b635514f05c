#pragma once

#include <cstdint>

namespace kvz::platform {

// What the kernel says of this side of a route, which a box cannot filter as it filters echoes:
// the state of the link the route leaves by, and whether the route's next hop (its gateway, or
// the destination itself on a route without one) answers address resolution on it.
struct HomeLinkFacts {
  bool read = false;                // false: the kernel could not be asked; nothing below is known
  bool administrativelyUp = false;  // IFF_UP
  bool carrier = false;             // IFF_LOWER_UP: a cable, a Wi-Fi association, a peer
  bool hasIpv4Address = false;
  // The next hop's neighbour entry is FAILED or INCOMPLETE: it did not answer address
  // resolution (ARP), so nothing sent through it leaves the home network.
  bool nextHopUnresolved = false;
  // The next hop lies in the subnet of one of the link's IPv4 addresses: on a route without a
  // gateway, the destination is a neighbour on the local link (the box itself, a NAS), not a
  // host past a device route.
  bool nextHopInLinkSubnet = false;

  bool operator==(const HomeLinkFacts&) const = default;
};

// Asks the kernel (getifaddrs and a netlink neighbour dump) about the link of index
// interfaceIndex and, when nextHop is not 0 (network order), that neighbour's entry on it. A
// link that no longer exists reads as down, without carrier or address.
HomeLinkFacts readHomeLink(int interfaceIndex, std::uint32_t nextHop);

}  // namespace kvz::platform
