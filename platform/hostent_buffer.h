#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/socket_library.h"

namespace kvz::platform {

// Lays a hostent (<netdb.h>, AF_INET) out inside buffer: the record, then its alias and
// address pointer lists, the 4-byte addresses and the strings, every pointer into the buffer.
// Returns 0, or kWsaEnobufs with nothing written when the entry does not fit in size bytes.
std::int32_t writeHostEnt(char* buffer, std::size_t size, const HostEntry& entry);

// The first address (network byte order) of the hostent that writeHostEnt laid out in buffer;
// nullopt when its address list is empty.
std::optional<std::uint32_t> firstHostEntAddress(const char* buffer);

}  // namespace kvz::platform
