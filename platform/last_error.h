#pragma once

#include <cstdint>

namespace kvz::platform {

// The calling thread's latest platform error code. The socket library (WSAGetLastError) and
// the ICMP service (GetLastError) share this one per-thread value, so a code set by a failing
// call stays readable until the next failing call of the same thread replaces it.
std::int32_t GetLastError();
std::int32_t WSAGetLastError();
void SetLastError(std::int32_t code);

}  // namespace kvz::platform
