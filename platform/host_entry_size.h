#pragma once

#include <cstddef>

#include "platform/socket_library.h"

namespace kvz::platform {

// The bytes a host entry takes laid out as the socket library's hostent (<netdb.h>, AF_INET)
// with everything it points to: the record, its null-ended alias and address pointer lists,
// the 4-byte addresses and the strings with their NULs. Lookup answers are promised to fit a
// room of a given size (1025 bytes for the ping component), measured this way.
std::size_t hostEntBytes(const HostEntry& entry);

}  // namespace kvz::platform
