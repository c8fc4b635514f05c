/*
 * Decides whether an IPv4 address belongs to this host without sending a packet. The fixed cases
 * come first, so the interface list is read only for other addresses.
 */
#include "platform/own_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kvz::platform {

bool isThisMachine(const std::string& dottedAddress) {
  in_addr address{};
  if (inet_pton(AF_INET, dottedAddress.c_str(), &address) != 1) return false;
  const std::uint32_t host = ntohl(address.s_addr);
  if ((host >> 24) == 127 || host == 0) return true;
  ifaddrs* interfaces = nullptr;
  // Without the list, only the loopback network is known to be this machine.
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, which leaves ifa_addr null.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    found =
        reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr;
  }
  freeifaddrs(interfaces);
  return found;
}

}  // namespace kvz::platform
