#pragma once

#include <cstdint>
#include <string>

namespace kvz::platform {

// All ones: "not a dotted address". The limited broadcast address 255.255.255.255 parses to the
// same value and so cannot be told apart from a failed parse.
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// The socket library's inet_addr: the classic numbers-and-dots forms (a, a.b, a.b.c, a.b.c.d,
// each part decimal, octal or hex) to an address in network byte order; kInaddrNone otherwise.
std::uint32_t inetAddr(const std::string& text);

// The socket library's inet_ntoa: an address in network byte order as dotted decimal text.
// Returns a fresh string (no shared static buffer).
std::string inetNtoa(std::uint32_t address);

}  // namespace kvz::platform
