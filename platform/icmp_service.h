#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/icmp_echo_reply.h"

namespace kvz::platform {

// An ICMP service handle; -1 is the invalid handle.
using IcmpHandle = std::int32_t;
inline constexpr IcmpHandle kInvalidIcmpHandle = -1;

// The ICMP echo service: the three entry points of the "icmp.dll" module.
class IcmpService {
 public:
  virtual ~IcmpService() = default;
  // A new handle, or kInvalidIcmpHandle with the reason in GetLastError.
  virtual IcmpHandle IcmpCreateFile() = 0;
  virtual bool IcmpCloseHandle(IcmpHandle handle) = 0;
  // Sends one echo request to destination (network byte order) with requestSize bytes of
  // requestData and the TTL, TOS and flags of requestOptions (may be null: defaults), and waits
  // up to timeoutMs for the matching reply. Returns the number of reply records written at the
  // start of replyBuffer (0 or 1). With 0, GetLastError holds an IP status or error code and,
  // when the buffer holds a record, that record's Status says what happened instead of a reply.
  virtual std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination,
                                     const void* requestData, std::uint16_t requestSize,
                                     const IpOptionInformation* requestOptions, void* replyBuffer,
                                     std::uint32_t replySize, std::uint32_t timeoutMs) = 0;
};

// The real one, over Linux ICMP sockets.
IcmpService& systemIcmpService();

// The round trip of the latest reply the real service's IcmpSendEcho returned on this thread,
// in nanoseconds (its record holds whole milliseconds only); nullopt when that call returned
// no reply.
std::optional<std::int64_t> lastEchoRoundTripNs();

// One line telling how to grant ICMP rights when the latest failure of the real
// service to make a handle was a permission problem; empty otherwise.
std::string icmpRightsHint();

}  // namespace kvz::platform
