/*
 * Sums an unpadded hostent layout: on a 64-bit platform, a 3-character name, one 1-character alias
 * and one address take 32 + 16 + 16 + 4 + 6 = 74 bytes.
 */
#include "platform/host_entry_size.h"

#include <netdb.h>

#include <cstdint>

namespace kvz::platform {

std::size_t hostEntBytes(const HostEntry& entry) {
  std::size_t strings = entry.officialName.size() + 1;
  for (const std::string& alias : entry.aliases) strings += alias.size() + 1;
  return sizeof(hostent) + (entry.aliases.size() + 1) * sizeof(char*) +
         (entry.addresses.size() + 1) * sizeof(char*) +
         entry.addresses.size() * sizeof(std::uint32_t) + strings;
}

}  // namespace kvz::platform
