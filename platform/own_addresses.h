#pragma once

#include <string>

namespace kvz::platform {

// Whether an echo to this dotted IPv4 address is answered by this machine itself: the loopback
// network 127.0.0.0/8, the "this host" address 0.0.0.0, or an address of one of its interfaces
// (read from the kernel at each call, so an address gained later counts too). Such a reply
// proves nothing about the line. False for text that is not a dotted address.
bool isThisMachine(const std::string& dottedAddress);

}  // namespace kvz::platform
