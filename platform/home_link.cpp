#include "platform/home_link.h"

#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/netlink_exchange.h"

namespace kvz::platform {
namespace {

// IFF_LOWER_UP of <linux/if.h>, which cannot be included beside <net/if.h>: the kernel's
// carrier bit, which glibc passes on in ifa_flags.
constexpr unsigned kLowerUp = 0x10000;

// The link's flags, whether it has an IPv4 address and whether nextHop (network order, 0 for
// none) is in the subnet of one; false when the list cannot be read.
bool readLink(const std::string& name, std::uint32_t nextHop, HomeLinkFacts& facts) {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return false;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || name != entry->ifa_name) continue;
    // Every entry of a link carries the link's own flags (the kernel's ifi_flags).
    facts.administrativelyUp = (entry->ifa_flags & IFF_UP) != 0;
    facts.carrier = (entry->ifa_flags & kLowerUp) != 0;
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    facts.hasIpv4Address = true;
    if (nextHop == 0 || entry->ifa_netmask == nullptr) continue;
    const std::uint32_t address =
        reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    const std::uint32_t mask =
        reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
    if ((address & mask) == (nextHop & mask)) facts.nextHopInLinkSubnet = true;
  }
  ::freeifaddrs(interfaces);
  return true;
}

struct NeighbourRequest {
  nlmsghdr header;
  ndmsg neighbour;
};

// Whether the next hop's entry in the link's neighbour table has failed address resolution or
// is still waiting for it; false when there is no entry (a link without address resolution:
// PPP, a tunnel) or the table cannot be read.
bool nextHopUnresolved(int interfaceIndex, std::uint32_t nextHop) {
  NeighbourRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = nextNetlinkSequence();
  request.neighbour.ndm_family = AF_INET;
  request.neighbour.ndm_ifindex = interfaceIndex;
  bool unresolved = false;
  netlinkExchange(request.header, RTM_NEWNEIGH, sizeof(ndmsg), [&](const nlmsghdr& header) {
    const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(&header));
    // The kernel filters a dump by link only when asked strictly: filter here.
    if (entry->ndm_ifindex != interfaceIndex) return;
    int length = int(header.nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) +
                                                           NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type != NDA_DST || RTA_PAYLOAD(attribute) != 4) continue;
      std::uint32_t destination = 0;
      std::memcpy(&destination, RTA_DATA(attribute), 4);
      if (destination == nextHop)
        unresolved = (entry->ndm_state & (NUD_FAILED | NUD_INCOMPLETE)) != 0;
    }
  });
  return unresolved;
}

}  // namespace

HomeLinkFacts readHomeLink(int interfaceIndex, std::uint32_t nextHop) {
  HomeLinkFacts facts;
  char name[IF_NAMESIZE] = {};
  if (interfaceIndex <= 0) return facts;
  if (::if_indextoname(unsigned(interfaceIndex), name) == nullptr) {
    // The link is gone since the route was read: down, as far as this side can tell.
    facts.read = errno == ENXIO || errno == ENODEV;
    return facts;
  }
  if (!readLink(name, nextHop, facts)) return HomeLinkFacts{};
  facts.read = true;
  if (nextHop != 0) facts.nextHopUnresolved = nextHopUnresolved(interfaceIndex, nextHop);
  return facts;
}

}  // namespace kvz::platform
