#include "platform/icmp_service_linux.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/echo_round_trip.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

// The "don't fragment" bit of the request flags.
constexpr std::uint8_t kFlagDontFragment = 0x02;

std::atomic<bool> lastCreateFailedForRights{false};

// The precise round trip of this thread's latest IcmpSendEcho, see lastEchoRoundTripNs().
thread_local std::optional<std::int64_t> lastRoundTripNs;

// Reading SO_ERROR clears it: a pending socket error (a raw socket records some ICMP errors that
// way) would otherwise make every poll report POLLERR at once.
void clearPendingError(int fd) {
  int pending = 0;
  socklen_t size = sizeof pending;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
}

// Room for the largest datagram and its IP header.
constexpr std::size_t kReceiveBufferSize = 65536 + 512;

}  // namespace

struct LinuxIcmpService::Channel {
  IcmpEchoSocket socket;
  std::uint16_t sequence = 0;
  std::mutex busy;
  // Left unset: the kernel writes only what it receives, so the pages a short reply never
  // reaches stay out of memory (a zeroed buffer would hold all 65 kB of them).
  std::unique_ptr<std::uint8_t[]> receiveBuffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveBufferSize);
  // The IP options last set on the socket (-1: none yet); they are set again only when a
  // request asks for other values, not at every echo.
  int ttl = -1;
  int tos = -1;
  int discovery = -1;
};

std::optional<std::uint32_t> ipStatusOfIcmpError(int type, int code) {
  switch (type) {
    case ICMP_DEST_UNREACH:
      switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS:
          return kIpDestNetUnreachable;
        case ICMP_PROT_UNREACH:
          return kIpDestProtUnreachable;
        case ICMP_PORT_UNREACH:
          return kIpDestPortUnreachable;
        case ICMP_FRAG_NEEDED:
          return kIpPacketTooBig;
        case ICMP_SR_FAILED:
          return kIpBadRoute;
        default:  // host unreachable, unknown, isolated, prohibited, filtered
          return kIpDestHostUnreachable;
      }
    case ICMP_TIME_EXCEEDED:
      return code == ICMP_EXC_FRAGTIME ? kIpTtlExpiredReassem : kIpTtlExpiredTransit;
    case ICMP_SOURCE_QUENCH:
      return kIpSourceQuench;
    case ICMP_PARAMETERPROB:
      return kIpParamProblem;
    default:
      // A redirect (the route changed; the request itself was still forwarded) or a type with
      // no meaning for an echo: noise, not an answer.
      return std::nullopt;
  }
}

std::uint32_t ipStatusOfErrno(int error) {
  switch (error) {
    case ENETUNREACH:
    case ENETDOWN:
      return kIpDestNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return kIpDestHostUnreachable;
    case EMSGSIZE:
      return kIpPacketTooBig;
    case ENOBUFS:
    case ENOMEM:
      return kIpNoResources;
    case EACCES:  // a broadcast address without SO_BROADCAST
    case EADDRNOTAVAIL:
    case EINVAL:
      return kIpBadDestination;
    default:
      return kIpGeneralFailure;
  }
}

LinuxIcmpService::LinuxIcmpService(SocketKind kind) : kind_(kind) {}

LinuxIcmpService::~LinuxIcmpService() = default;  // the channels close their sockets

IcmpHandle LinuxIcmpService::IcmpCreateFile() {
  auto channel = std::make_shared<Channel>();
  channel->socket = IcmpEchoSocket::open(kind_);
  if (!channel->socket.isOpen()) {
    const bool rights = channel->socket.failedForRights();
    lastCreateFailedForRights = rights;
    SetLastError(rights ? kErrorAccessDenied : kErrorNotSupported);
    return kInvalidIcmpHandle;
  }
  channel->sequence = std::uint16_t(std::random_device{}());
  lastCreateFailedForRights = false;

  std::lock_guard lock(mutex_);
  IcmpHandle handle = nextHandle_++;
  if (nextHandle_ <= 0) nextHandle_ = 1;  // never -1 or 0
  channels_[handle] = std::move(channel);
  return handle;
}

bool LinuxIcmpService::IcmpCloseHandle(IcmpHandle handle) {
  std::lock_guard lock(mutex_);
  if (channels_.erase(handle) == 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

std::shared_ptr<LinuxIcmpService::Channel> LinuxIcmpService::channelOf(IcmpHandle handle) const {
  std::lock_guard lock(mutex_);
  auto found = channels_.find(handle);
  return found == channels_.end() ? nullptr : found->second;
}

std::optional<LinuxIcmpService::SocketKind> LinuxIcmpService::socketKindOf(
    IcmpHandle handle) const {
  auto channel = channelOf(handle);
  if (!channel) return std::nullopt;
  return channel->socket.kind();
}

namespace {

// One echo exchange on a channel: what was sent and what came back.
struct Exchange {
  std::uint32_t destination;  // network order
  std::uint16_t identifier;   // host order
  std::uint16_t sequence;     // host order
  const std::uint8_t* data;
  std::size_t dataSize;
};

struct Outcome {
  bool reply = false;
  std::uint32_t status = kIpReqTimedOut;
  std::uint32_t address = 0;
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  int ttl = 0;
  int tos = 0;
  std::optional<std::int64_t> receivedRealtimeNs;  // the kernel's stamp of the datagram read
};

bool sameEcho(const Exchange& sent, const icmphdr* icmp, const std::uint8_t* data,
              std::size_t dataSize) {
  return ntohs(icmp->un.echo.id) == sent.identifier &&
         ntohs(icmp->un.echo.sequence) == sent.sequence && dataSize == sent.dataSize &&
         (dataSize == 0 || std::memcmp(data, sent.data, dataSize) == 0);
}

// A datagram socket's error queue entry: an ICMP error (or a local failure) about one of the
// requests this socket sent; the queued payload is that request, so its sequence tells which.
bool readErrorQueue(int fd, const Exchange& sent, Outcome* outcome) {
  for (;;) {
    std::uint8_t payload[576];
    std::uint8_t control[512];
    sockaddr_in from{};
    iovec io{payload, sizeof payload};
    msghdr message = receiveHeader(io, control, sizeof control, &from);
    const ssize_t length = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR) continue;
      return false;  // EAGAIN: the queue is empty
    }
    const sock_extended_err* error = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
        error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      }
    }
    if (error == nullptr || std::size_t(length) < sizeof(icmphdr)) continue;
    icmphdr quoted{};
    std::memcpy(&quoted, payload, sizeof quoted);
    // The kernel put our identifier into the request; the sequence is ours. An error about an
    // earlier request (a late one) is skipped.
    if (ntohs(quoted.un.echo.sequence) != sent.sequence || from.sin_addr.s_addr != sent.destination)
      continue;
    if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
      // The ping socket queues every ICMP error about a request, redirects included; only
      // those that say the request will get no reply settle the echo, as on a raw socket.
      const std::optional<std::uint32_t> status =
          ipStatusOfIcmpError(error->ee_type, error->ee_code);
      if (!status) continue;
      outcome->status = *status;
      const sockaddr* offender = SO_EE_OFFENDER(error);
      outcome->address = offender->sa_family == AF_INET
                             ? reinterpret_cast<const sockaddr_in*>(offender)->sin_addr.s_addr
                             : sent.destination;
    } else {
      outcome->status = ipStatusOfErrno(int(error->ee_errno));
      outcome->address = sent.destination;
    }
    return true;
  }
}

int receivedTtl(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL) {
      int ttl = 0;
      std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
      return ttl;
    }
  }
  return 0;
}

// Reads one datagram; true when it settles this exchange (a matching reply or error).
bool readDatagram(LinuxIcmpService::Channel& channel, const Exchange& sent, Outcome* outcome) {
  std::uint8_t control[256];
  sockaddr_in from{};
  iovec io{channel.receiveBuffer.get(), kReceiveBufferSize};
  msghdr message = receiveHeader(io, control, sizeof control, &from);
  ssize_t length;
  do {
    length = ::recvmsg(channel.socket.fd(), &message, MSG_DONTWAIT);
  } while (length < 0 && errno == EINTR);
  if (length < 0) return false;  // nothing there, or a pending error: the error queue says more
  outcome->receivedRealtimeNs = receiveTimestampNs(message);
  const std::optional<IcmpMessage> received =
      icmpMessageOf(channel.socket.kind(), channel.receiveBuffer.get(), std::size_t(length));
  if (!received) return false;
  const icmphdr& icmp = received->header;
  const std::uint8_t* body = received->body;
  const std::size_t bodySize = received->bodySize;
  // A raw socket's TTL comes from the IP header; a datagram socket's from IP_RECVTTL.
  const int ttl = channel.socket.kind() == LinuxIcmpService::SocketKind::Raw
                      ? received->ttl
                      : receivedTtl(&message);
  const int tos = received->tos;

  if (icmp.type == ICMP_ECHOREPLY) {
    // Only the host we asked, with our identifier, sequence and payload: never another
    // process's reply, never a late reply to an earlier request.
    if (from.sin_addr.s_addr != sent.destination || !sameEcho(sent, &icmp, body, bodySize))
      return false;
    outcome->reply = true;
    outcome->status = kIpSuccess;
    outcome->address = from.sin_addr.s_addr;
    outcome->data = body;
    outcome->dataSize = bodySize;
    outcome->ttl = ttl;
    outcome->tos = tos;
    return true;
  }

  const std::optional<std::uint32_t> errorStatus = ipStatusOfIcmpError(icmp.type, icmp.code);
  if (channel.socket.kind() == LinuxIcmpService::SocketKind::Raw && errorStatus) {
    // The error quotes our request's IP header and at least the first 8 bytes of its ICMP part.
    if (bodySize < sizeof(iphdr)) return false;
    iphdr quotedIp{};
    std::memcpy(&quotedIp, body, sizeof quotedIp);
    const std::size_t quotedHeader = std::size_t(quotedIp.ihl) * 4;
    if (quotedHeader < sizeof(iphdr) || bodySize < quotedHeader + sizeof(icmphdr)) return false;
    icmphdr quoted{};
    std::memcpy(&quoted, body + quotedHeader, sizeof quoted);
    if (quotedIp.protocol != IPPROTO_ICMP || quotedIp.daddr != sent.destination ||
        quoted.type != ICMP_ECHO || ntohs(quoted.un.echo.id) != sent.identifier ||
        ntohs(quoted.un.echo.sequence) != sent.sequence)
      return false;
    outcome->status = *errorStatus;
    outcome->address = from.sin_addr.s_addr;
    return true;
  }
  return false;
}

// Throws away what earlier requests left behind: late replies and queued errors.
void drain(LinuxIcmpService::Channel& channel) {
  for (int reads = 0; reads < 4096; ++reads) {
    ssize_t length =
        ::recv(channel.socket.fd(), channel.receiveBuffer.get(), kReceiveBufferSize, MSG_DONTWAIT);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK) continue;  // a pending error
    if (length < 0) break;
  }
  dropQueuedErrors(channel.socket);
  clearPendingError(channel.socket.fd());
}

// The IP options of one request. Flags: bit 0x02 is "don't fragment" (path MTU discovery on,
// so an oversized request fails instead of being fragmented); the other bits have no Linux
// counterpart and are ignored. A TTL of 0 cannot be sent (Linux accepts 1 to 255).
// The options stay set on the socket, so each is set only when it differs from the last one.
std::uint32_t applyOptions(LinuxIcmpService::Channel& channel, const IpOptionInformation* options) {
  const int ttl = options ? options->Ttl : 128;
  const int tos = options ? options->Tos : 0;
  const int flags = options ? options->Flags : 0;
  const int discovery = (flags & kFlagDontFragment) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (ttl == 0) return kIpBadOption;
  if (ttl != channel.ttl) {
    if (::setsockopt(channel.socket.fd(), SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0)
      return kIpBadOption;
    channel.ttl = ttl;
  }
  if (tos != channel.tos &&
      ::setsockopt(channel.socket.fd(), SOL_IP, IP_TOS, &tos, sizeof tos) == 0)
    channel.tos = tos;
  if (discovery != channel.discovery &&
      ::setsockopt(channel.socket.fd(), SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0)
    channel.discovery = discovery;
  return kIpSuccess;
}

}  // namespace

std::uint32_t LinuxIcmpService::IcmpSendEcho(IcmpHandle handle, std::uint32_t destination,
                                             const void* requestData, std::uint16_t requestSize,
                                             const IpOptionInformation* requestOptions,
                                             void* replyBuffer, std::uint32_t replySize,
                                             std::uint32_t timeoutMs) {
  lastRoundTripNs.reset();
  if (replyBuffer == nullptr || replySize < sizeof(IcmpEchoReply)) {
    SetLastError(std::int32_t(kIpBufTooSmall));
    return 0;
  }
  if (requestSize > 0 && requestData == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::shared_ptr<Channel> channel = channelOf(handle);
  if (!channel) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  std::lock_guard busy(channel->busy);

  IcmpEchoReply record{};
  auto finish = [&](std::uint32_t status, std::uint32_t address) -> std::uint32_t {
    record.Status = status;
    record.Address = address;
    std::memcpy(replyBuffer, &record, sizeof record);
    SetLastError(std::int32_t(status));
    return 0;
  };

  drain(*channel);
  if (const std::uint32_t status = applyOptions(*channel, requestOptions); status != kIpSuccess)
    return finish(status, 0);

  Exchange sent{destination, channel->socket.identifier(), ++channel->sequence,
                static_cast<const std::uint8_t*>(requestData), requestSize};
  SendMoment sentAt;
  const int sendError =
      channel->socket.sendEcho(destination, sent.sequence, sent.data, sent.dataSize, &sentAt);
  if (sendError != 0) return finish(ipStatusOfErrno(sendError), destination);
  const std::int64_t start = sentAt.monotonicNs;

  const std::int64_t deadline = start + std::int64_t(timeoutMs) * 1000000;
  Outcome outcome;
  bool settled = false;
  bool lastLook = false;
  std::int64_t received = 0;
  while (!settled) {
    const std::int64_t remaining = deadline - monotonicClockNs();
    if (remaining <= 0) {
      if (lastLook) break;
      lastLook = true;  // one look at what has already arrived, then time out
    }
    const int waitMs =
        remaining <= 0 ? 0 : int(std::min<std::int64_t>((remaining + 999999) / 1000000, INT_MAX));
    pollfd poller{channel->socket.fd(), POLLIN, 0};
    const int ready = ::poll(&poller, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return finish(kIpGeneralFailure, 0);
    }
    if (ready == 0) continue;
    if ((poller.revents & POLLERR) && channel->socket.kind() == SocketKind::Datagram) {
      settled = readErrorQueue(channel->socket.fd(), sent, &outcome);
      received = monotonicClockNs();
    }
    if (!settled && (poller.revents & POLLIN)) {
      settled = readDatagram(*channel, sent, &outcome);
      received = monotonicClockNs();
    }
    // A pending socket error with nothing queued about this request.
    if (!settled && (poller.revents & POLLERR)) clearPendingError(channel->socket.fd());
    if (poller.revents & POLLNVAL) return finish(kIpGeneralFailure, 0);
  }

  if (!settled) return finish(kIpReqTimedOut, 0);
  if (!outcome.reply) return finish(outcome.status, outcome.address);

  lastRoundTripNs = echoRoundTripNs(sentAt, outcome.receivedRealtimeNs, received);
  record.RoundTripTime = std::uint32_t(*lastRoundTripNs / 1000000);
  const std::size_t room = replySize - sizeof(IcmpEchoReply);
  const std::size_t copied = std::min(outcome.dataSize, room);
  auto* bytes = static_cast<std::uint8_t*>(replyBuffer);
  if (copied) std::memcpy(bytes + sizeof(IcmpEchoReply), outcome.data, copied);
  record.DataSize = std::uint16_t(copied);
  record.Data = copied ? std::uint32_t(sizeof(IcmpEchoReply)) : 0;  // an offset, see the record
  record.Options.Ttl = std::uint8_t(outcome.ttl);
  record.Options.Tos = std::uint8_t(outcome.tos);
  record.Status = kIpSuccess;
  record.Address = outcome.address;
  std::memcpy(replyBuffer, &record, sizeof record);
  SetLastError(0);
  return 1;
}

IcmpService& systemIcmpService() {
  static LinuxIcmpService* service = new LinuxIcmpService;  // handles may outlive static order
  return *service;
}

std::optional<std::int64_t> lastEchoRoundTripNs() {
  return lastRoundTripNs;
}

std::string icmpRightsHint() {
  if (!lastCreateFailedForRights) return {};
  char path[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string program = length > 0 ? std::string(path, std::size_t(length)) : "kvz";
  return "Pas le droit d'envoyer des échos ICMP : accordez-le avec « sudo setcap cap_net_raw+ep " +
         program +
         " » ou ouvrez les sockets ping à votre groupe avec "
         "« sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" ».";
}

}  // namespace kvz::platform
