#pragma once

#include <cstdint>

namespace kvz::platform {

// The request options of one echo and the options a reply carried: 8 bytes, the 32-bit layout.
struct IpOptionInformation {
  std::uint8_t Ttl;
  std::uint8_t Tos;
  std::uint8_t Flags;
  std::uint8_t OptionsSize;
  // The IP options bytes would be referred to here; this ICMP service sends no IP options and
  // always leaves it 0.
  std::uint32_t OptionsData;
};
static_assert(sizeof(IpOptionInformation) == 8);

// One echo reply record as the ICMP service writes it at the start of the reply buffer:
// 28 bytes, addresses in network byte order, every other integer in host (little-endian) order.
struct IcmpEchoReply {
  std::uint32_t Address;        // the host that answered (or that reported an ICMP error)
  std::uint32_t Status;         // IP status, 0 for a genuine echo reply (see icmp_service.h)
  std::uint32_t RoundTripTime;  // milliseconds
  std::uint16_t DataSize;       // reply data bytes copied into the reply buffer
  std::uint16_t Reserved;
  // A 64-bit pointer does not fit in 4 bytes, so this field holds the OFFSET of the reply data
  // from the start of the reply buffer (28 for the first record), or 0 when no data was copied.
  std::uint32_t Data;
  IpOptionInformation Options;
};
static_assert(sizeof(IcmpEchoReply) == 28);

}  // namespace kvz::platform
