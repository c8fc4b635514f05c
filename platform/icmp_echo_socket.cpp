#include "platform/icmp_echo_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace kvz::platform {
namespace {

// From <linux/icmp.h>, which cannot be included next to <netinet/ip_icmp.h>: a raw ICMP socket
// option whose bit mask names the ICMP types the socket does NOT want.
constexpr int kIcmpFilterOption = 1;

std::int64_t clockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += std::uint32_t(data[i] << 8 | data[i + 1]);
  if (length % 2) sum += std::uint32_t(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(std::uint16_t(~sum));
}

}  // namespace

std::int64_t monotonicClockNs() {
  return clockNs(CLOCK_MONOTONIC);
}

std::int64_t realtimeClockNs() {
  return clockNs(CLOCK_REALTIME);
}

IcmpEchoSocket::~IcmpEchoSocket() {
  if (fd_ >= 0) ::close(fd_);
}

IcmpEchoSocket::IcmpEchoSocket(IcmpEchoSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      kind_(other.kind_),
      identifier_(other.identifier_),
      failedForRights_(other.failedForRights_) {}

IcmpEchoSocket& IcmpEchoSocket::operator=(IcmpEchoSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    kind_ = other.kind_;
    identifier_ = other.identifier_;
    failedForRights_ = other.failedForRights_;
  }
  return *this;
}

IcmpEchoSocket IcmpEchoSocket::open(IcmpSocketKind kind) {
  IcmpEchoSocket socket;
  int datagramError = 0;
  int rawError = 0;
  if (kind != IcmpSocketKind::Raw) {
    // An unprivileged ping socket. EACCES: the caller's group is outside
    // net.ipv4.ping_group_range (the default "1 0" admits nobody). EPROTONOSUPPORT or
    // EAFNOSUPPORT: a kernel built without ICMP datagram sockets. Either way try a raw socket.
    socket.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd_ >= 0) {
      socket.kind_ = IcmpSocketKind::Datagram;
    } else {
      datagramError = errno;
    }
  }
  if (socket.fd_ < 0 && kind != IcmpSocketKind::Datagram) {
    // A raw socket. EPERM: neither root nor CAP_NET_RAW (no "setcap cap_net_raw+ep" on the
    // binary). EACCES can come from a security module's policy.
    socket.fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd_ >= 0) {
      socket.kind_ = IcmpSocketKind::Raw;
    } else {
      rawError = errno;
    }
  }
  if (socket.fd_ < 0) {
    auto isRights = [](int error) { return error == EPERM || error == EACCES; };
    socket.failedForRights_ = isRights(datagramError) || isRights(rawError);
    return socket;
  }

  const int on = 1;
  if (socket.kind_ == IcmpSocketKind::Datagram) {
    // Bind now, so the kernel picks the echo identifier (the "port") before the first send;
    // the kernel hands this socket only the replies that carry it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (::bind(socket.fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ::close(std::exchange(socket.fd_, -1));
      return socket;
    }
    socket.identifier_ = ntohs(local.sin_port);
    // ICMP errors about our requests (unreachable, time exceeded) come through the error queue.
    ::setsockopt(socket.fd_, SOL_IP, IP_RECVERR, &on, sizeof on);
  } else {
    // A raw socket sees every ICMP message of the host: keep only the types that can answer an
    // echo, and tell ours apart by an identifier of our own.
    const std::uint32_t unwanted =
        ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
          (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(socket.fd_, SOL_RAW, kIcmpFilterOption, &unwanted, sizeof unwanted);
    std::random_device random;
    socket.identifier_ = std::uint16_t(random());
  }
  ::setsockopt(socket.fd_, SOL_IP, IP_RECVTTL, &on, sizeof on);
  // The kernel's receive time of each datagram (real-time clock), for round trips that do not
  // include how late this thread woke up.
  ::setsockopt(socket.fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return socket;
}

int IcmpEchoSocket::sendEcho(std::uint32_t destination, std::uint16_t sequence,
                             const std::uint8_t* data, std::size_t dataSize, SendMoment* sentAt) {
  std::vector<std::uint8_t> packet(sizeof(icmphdr) + dataSize);
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(identifier_);  // a datagram socket puts its own there
  header.un.echo.sequence = htons(sequence);
  std::memcpy(packet.data(), &header, sizeof header);
  if (dataSize) std::memcpy(packet.data() + sizeof header, data, dataSize);
  const std::uint16_t checksum = internetChecksum(packet.data(), packet.size());
  std::memcpy(packet.data() + offsetof(icmphdr, checksum), &checksum, sizeof checksum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  // Monotonic first: a reading that falls back on it then errs on the long side, never short.
  sentAt->monotonicNs = monotonicClockNs();
  sentAt->realtimeNs = realtimeClockNs();
  ssize_t sentBytes;
  do {
    sentBytes =
        ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } while (sentBytes < 0 && errno == EINTR);
  return sentBytes < 0 ? errno : 0;
}

std::optional<IcmpMessage> icmpMessageOf(IcmpSocketKind kind, const std::uint8_t* packet,
                                         std::size_t size) {
  IcmpMessage message;
  if (kind == IcmpSocketKind::Raw) {
    // A raw socket gets the IP header too.
    if (size < sizeof(iphdr)) return std::nullopt;
    iphdr ip{};
    std::memcpy(&ip, packet, sizeof ip);
    const std::size_t headerLength = std::size_t(ip.ihl) * 4;
    if (ip.protocol != IPPROTO_ICMP || headerLength < sizeof(iphdr) || size < headerLength)
      return std::nullopt;
    message.ttl = ip.ttl;
    message.tos = ip.tos;
    packet += headerLength;
    size -= headerLength;
  }
  if (size < sizeof(icmphdr)) return std::nullopt;
  std::memcpy(&message.header, packet, sizeof message.header);
  message.body = packet + sizeof(icmphdr);
  message.bodySize = size - sizeof(icmphdr);
  return message;
}

std::vector<ReceivedEchoReply> readQueuedEchoReplies(const IcmpEchoSocket& socket) {
  std::vector<ReceivedEchoReply> replies;
  if (!socket.isOpen()) return replies;
  std::uint8_t buffer[1500];
  std::uint8_t control[256];
  // Bounded: a flood of foreign ICMP on a raw socket cannot hold the caller here for long.
  for (int reads = 0; reads < 256; ++reads) {
    sockaddr_in from{};
    iovec io{buffer, sizeof buffer};
    msghdr message = receiveHeader(io, control, sizeof control, &from);
    const ssize_t length = ::recvmsg(socket.fd(), &message, MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      continue;  // EINTR, or a pending socket error (an ICMP error): reading it cleared it
    }
    const std::optional<IcmpMessage> icmp =
        icmpMessageOf(socket.kind(), buffer, std::size_t(length));
    if (!icmp || icmp->header.type != ICMP_ECHOREPLY || icmp->header.code != 0 ||
        ntohs(icmp->header.un.echo.id) != socket.identifier())
      continue;
    ReceivedEchoReply reply;
    reply.source = from.sin_addr.s_addr;
    reply.sequence = ntohs(icmp->header.un.echo.sequence);
    reply.receivedRealtimeNs = receiveTimestampNs(message);
    reply.readMonotonicNs = monotonicClockNs();
    replies.push_back(reply);
  }
  // An echo that the queued errors concern simply gets no reply.
  dropQueuedErrors(socket);
  return replies;
}

msghdr receiveHeader(iovec& io, void* control, std::size_t controlSize, sockaddr_in* from) {
  msghdr message{};
  if (from != nullptr) {
    message.msg_name = from;
    message.msg_namelen = sizeof *from;
  }
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = controlSize;
  return message;
}

void dropQueuedErrors(const IcmpEchoSocket& socket) {
  if (socket.kind() != IcmpSocketKind::Datagram) return;
  std::uint8_t payload[576];
  std::uint8_t control[512];
  // Bounded, as every read loop here: a flood cannot hold the caller.
  for (int reads = 0; reads < 4096; ++reads) {
    iovec io{payload, sizeof payload};
    msghdr message = receiveHeader(io, control, sizeof control, nullptr);
    const ssize_t length = ::recvmsg(socket.fd(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) break;
  }
}

}  // namespace kvz::platform
