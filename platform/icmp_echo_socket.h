#pragma once

#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/echo_round_trip.h"

namespace kvz::platform {

enum class IcmpSocketKind { Automatic, Datagram, Raw };

// One non-blocking ICMP socket for echoes: an unprivileged ICMP datagram socket where
// net.ipv4.ping_group_range admits the caller's group, a raw ICMP socket otherwise (root or
// CAP_NET_RAW). Requests carry the socket's identifier and a sequence of the caller's choice;
// receive timestamps (SO_TIMESTAMPNS) come with every datagram read. Owns its descriptor.
class IcmpEchoSocket {
 public:
  IcmpEchoSocket() = default;
  ~IcmpEchoSocket();
  IcmpEchoSocket(IcmpEchoSocket&& other) noexcept;
  IcmpEchoSocket& operator=(IcmpEchoSocket&& other) noexcept;
  IcmpEchoSocket(const IcmpEchoSocket&) = delete;
  IcmpEchoSocket& operator=(const IcmpEchoSocket&) = delete;

  // A socket of the kind asked (Automatic: a datagram socket, else a raw one). When none can be
  // made, the result is not open and failedForRights() says whether rights were missing.
  static IcmpEchoSocket open(IcmpSocketKind kind);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  IcmpSocketKind kind() const { return kind_; }
  // The identifier replies to this socket's requests carry (host order): the kernel's choice for
  // a datagram socket (it hands the socket only those replies), a random one for a raw socket.
  std::uint16_t identifier() const { return identifier_; }
  bool failedForRights() const { return failedForRights_; }

  // Sends one echo request to destination (network order) without waiting. Returns 0, or the
  // errno of the send (ENETUNREACH: no route; EHOSTUNREACH: the neighbour does not answer...).
  int sendEcho(std::uint32_t destination, std::uint16_t sequence, const std::uint8_t* data,
               std::size_t dataSize, SendMoment* sentAt);

 private:
  int fd_ = -1;
  IcmpSocketKind kind_ = IcmpSocketKind::Datagram;
  std::uint16_t identifier_ = 0;
  bool failedForRights_ = false;
};

// The ICMP part of a datagram read from an ICMP socket of the given kind: a raw socket hands the
// IP header too (its TTL and TOS are taken from it). nullopt for a datagram too short to hold one.
struct IcmpMessage {
  icmphdr header{};
  const std::uint8_t* body = nullptr;
  std::size_t bodySize = 0;
  int ttl = 0;  // from the IP header (raw sockets); 0 when unknown
  int tos = 0;
};
std::optional<IcmpMessage> icmpMessageOf(IcmpSocketKind kind, const std::uint8_t* packet,
                                         std::size_t size);

// An echo reply read from a socket, not yet matched to any request.
struct ReceivedEchoReply {
  std::uint32_t source = 0;  // network order
  std::uint16_t sequence = 0;
  std::optional<std::int64_t> receivedRealtimeNs;  // the kernel's stamp
  std::int64_t readMonotonicNs = 0;
};

// Reads, without waiting, everything queued on the socket: the echo replies that carry its
// identifier, in the order they came; anything else (other processes' replies seen by a raw
// socket, ICMP errors, pending socket errors) is consumed and dropped.
std::vector<ReceivedEchoReply> readQueuedEchoReplies(const IcmpEchoSocket& socket);

// The header of one recvmsg call: into the buffer io describes, with room for ancillary data
// (timestamps, TTL, queued errors) in control, and the sender in from when given.
msghdr receiveHeader(iovec& io, void* control, std::size_t controlSize, sockaddr_in* from);

// Reads and drops everything on a datagram socket's error queue: ICMP errors about earlier
// requests (IP_RECVERR), which otherwise keep the socket reporting an error until read.
void dropQueuedErrors(const IcmpEchoSocket& socket);

std::int64_t monotonicClockNs();
std::int64_t realtimeClockNs();

}  // namespace kvz::platform
