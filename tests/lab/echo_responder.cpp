// The lab's test host: answers ICMP echo requests itself, on a raw socket, in the way the
// control file asks, so lab tests can give the probe a line with a known delay, a line that
// drops every echo, or a line that answers the wrong thing. The kernel's own echo replies must be
// off in this namespace (net.ipv4.icmp_echo_ignore_all=1), or both would answer.
//
// Usage: kvz_lab_responder --control FILE [--log FILE]
// The control file holds one word and an optional delay in milliseconds, read again for every
// request, so a mode can be switched while the responder runs:
//   reply 20            answer after 20 ms
//   drop                never answer
//   wrong-id 20         answer after 20 ms with another identifier
//   wrong-seq 20        ... with another sequence number
//   wrong-payload 20    ... with the last payload byte changed
//   wrong-source 20     ... from another address of this host (the lab's second address)
//   wrong-then-reply 20 answer wrongly at once (every kind above), then rightly after 20 ms
//   unreachable 20      send back "destination host unreachable" after 20 ms
//   ttl-exceeded 20     send back "time to live exceeded in transit" after 20 ms
//   source-quench 20    send back "source quench" after 20 ms
//   parameter-problem 20  send back "parameter problem" after 20 ms
//   redirect-then-reply 20  send back "redirect" (to the lab's second address) at once, then
//                       answer rightly after 20 ms: a router's notice, not an answer
// A missing or unreadable file means "drop". Every request is logged with what was done to it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
  stopRequested = 1;
}

struct Mode {
  std::string kind = "drop";
  int delayMs = 0;
};

Mode readMode(const std::string& path) {
  Mode mode;
  std::ifstream in(path);
  std::string kind;
  if (!(in >> kind)) return mode;
  mode.kind = kind;
  int delay = 0;
  if (in >> delay && delay > 0) mode.delayMs = delay;
  return mode;
}

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (length % 2 != 0) sum += data[length - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// An echo reply to send at a given moment: the ICMP message itself (header and payload).
struct PendingReply {
  sockaddr_in destination{};
  in_addr source{};  // 0: the kernel picks the source address
  std::vector<std::uint8_t> message;
};

enum class Distortion { None, Identifier, Sequence, Payload };

std::vector<std::uint8_t> makeReply(const std::uint8_t* request, std::size_t length,
                                    Distortion distortion) {
  std::vector<std::uint8_t> reply(request, request + length);
  reply[0] = ICMP_ECHOREPLY;
  reply[1] = 0;
  switch (distortion) {
    case Distortion::Identifier:
      reply[4] ^= 0x5A;
      break;
    case Distortion::Sequence:
      reply[7] ^= 0x01;
      break;
    case Distortion::Payload:
      if (length > 8)
        reply[length - 1] ^= 0x20;  // the last payload byte
      else
        reply.push_back('!');  // no payload to change: add one
      break;
    case Distortion::None:
      break;
  }
  reply[2] = reply[3] = 0;
  const std::uint16_t sum = internetChecksum(reply.data(), reply.size());
  reply[2] = static_cast<std::uint8_t>(sum >> 8);
  reply[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return reply;
}

// An ICMP error about the request: the error header, then the request's IP header and the
// start of its ICMP message, as a router would quote them.
std::vector<std::uint8_t> makeError(std::uint8_t type, std::uint8_t code,
                                    const std::uint8_t* packet, std::size_t headerLength,
                                    std::size_t icmpLength) {
  std::vector<std::uint8_t> error = {type, code, 0, 0, 0, 0, 0, 0};
  error.insert(error.end(), packet, packet + headerLength + std::min<std::size_t>(icmpLength, 64));
  const std::uint16_t sum = internetChecksum(error.data(), error.size());
  error[2] = static_cast<std::uint8_t>(sum >> 8);
  error[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return error;
}

bool sendReply(int sock, const PendingReply& reply) {
  msghdr msg{};
  iovec iov{const_cast<std::uint8_t*>(reply.message.data()), reply.message.size()};
  msg.msg_name = const_cast<sockaddr_in*>(&reply.destination);
  msg.msg_namelen = sizeof reply.destination;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (reply.source.s_addr != 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = IPPROTO_IP;
    cmsg->cmsg_type = IP_PKTINFO;
    cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = reply.source;
    std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
  }
  return sendmsg(sock, &msg, 0) >= 0;
}

std::string payloadText(const std::uint8_t* payload, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text += (payload[i] >= 32 && payload[i] < 127 && payload[i] != '%') ? char(payload[i]) : '.';
  return text;
}

// The command line: --control FILE [--log FILE] [--other-source ADDR].
struct Options {
  std::string controlPath;
  std::string logPath;
  in_addr otherSource{};  // 0: none given
};

// The options, or nothing after saying on stderr what is wrong.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  std::string otherSource;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--control")
      options.controlPath = argv[i + 1];
    else if (option == "--log")
      options.logPath = argv[i + 1];
    else if (option == "--other-source")
      otherSource = argv[i + 1];
  }
  if (options.controlPath.empty()) {
    std::fprintf(stderr, "usage: %s --control FILE [--log FILE] [--other-source ADDR]\n", argv[0]);
    return std::nullopt;
  }
  if (!otherSource.empty() && inet_pton(AF_INET, otherSource.c_str(), &options.otherSource) != 1) {
    std::fprintf(stderr, "bad --other-source address %s\n", otherSource.c_str());
    return std::nullopt;
  }
  return options;
}

// A raw ICMP socket that hears echo requests only, or -1.
int openRequestSocket() {
  const int sock = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (sock < 0) {
    std::perror("raw ICMP socket (needs CAP_NET_RAW)");
    return -1;
  }
  // Only echo requests are of interest; the raw socket also sees every other ICMP message.
  // (linux/icmp.h's ICMP_FILTER; that header clashes with netinet/ip_icmp.h.)
  constexpr int kIcmpFilter = 1;
  const std::uint32_t blocked = ~(1U << ICMP_ECHO);
  setsockopt(sock, SOL_RAW, kIcmpFilter, &blocked, sizeof blocked);
  return sock;
}

using PendingReplies = std::multimap<SteadyClock::time_point, PendingReply>;

// How long to sleep: until the next reply falls due, to the microsecond, or a second at most.
timespec timeToNextReply(const PendingReplies& pending) {
  if (pending.empty()) return {1, 0};
  const auto left = pending.begin()->first - SteadyClock::now();
  const auto ns =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void sendDueReplies(int sock, PendingReplies& pending) {
  while (!pending.empty() && pending.begin()->first <= SteadyClock::now()) {
    sendReply(sock, pending.begin()->second);
    pending.erase(pending.begin());
  }
}

// An echo request as received: the whole IP packet and its ICMP message.
struct Request {
  const std::uint8_t* packet = nullptr;
  std::size_t headerLength = 0;
  const std::uint8_t* icmp = nullptr;
  std::size_t icmpLength = 0;
  sockaddr_in from{};
  SteadyClock::time_point arrived;
};

// Queues what the mode asks to send back for one request.
void queueAnswers(const Mode& mode, const Request& request, in_addr otherSource,
                  PendingReplies& pending) {
  const auto arrived = request.arrived;
  const auto due = arrived + std::chrono::milliseconds(mode.delayMs);
  PendingReply reply;
  reply.destination = request.from;
  auto queue = [&](Distortion distortion, SteadyClock::time_point when, in_addr source = {}) {
    reply.message = makeReply(request.icmp, request.icmpLength, distortion);
    reply.source = source;
    pending.emplace(when, reply);
  };

  auto queueError = [&](std::uint8_t type, std::uint8_t code, SteadyClock::time_point when) {
    reply.message = makeError(type, code, request.packet, request.headerLength, request.icmpLength);
    if (type == ICMP_REDIRECT) std::memcpy(&reply.message[4], &otherSource, 4);
    if (type == ICMP_PARAMETERPROB) reply.message[4] = 8;  // the octet at fault: the TTL
    // (the checksum covers those bytes)
    reply.message[2] = reply.message[3] = 0;
    const std::uint16_t sum = internetChecksum(reply.message.data(), reply.message.size());
    reply.message[2] = static_cast<std::uint8_t>(sum >> 8);
    reply.message[3] = static_cast<std::uint8_t>(sum & 0xFF);
    reply.source = {};
    pending.emplace(when, reply);
  };

  if (mode.kind == "reply") {
    queue(Distortion::None, due);
  } else if (mode.kind == "wrong-id") {
    queue(Distortion::Identifier, due);
  } else if (mode.kind == "wrong-seq") {
    queue(Distortion::Sequence, due);
  } else if (mode.kind == "wrong-payload") {
    queue(Distortion::Payload, due);
  } else if (mode.kind == "wrong-source" && otherSource.s_addr != 0) {
    queue(Distortion::None, due, otherSource);
  } else if (mode.kind == "wrong-then-reply") {
    queue(Distortion::Identifier, arrived);
    queue(Distortion::Sequence, arrived);
    queue(Distortion::Payload, arrived);
    if (otherSource.s_addr != 0) queue(Distortion::None, arrived, otherSource);
    queue(Distortion::None, due);
  } else if (mode.kind == "unreachable") {
    queueError(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, due);
  } else if (mode.kind == "ttl-exceeded") {
    queueError(ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, due);
  } else if (mode.kind == "source-quench") {
    queueError(ICMP_SOURCE_QUENCH, 0, due);
  } else if (mode.kind == "parameter-problem") {
    queueError(ICMP_PARAMETERPROB, 0, due);
  } else if (mode.kind == "redirect-then-reply") {
    queueError(ICMP_REDIRECT, ICMP_REDIR_HOST, arrived);
    queue(Distortion::None, due);
  }
}

void logRequest(FILE* log, std::int64_t ms, const Request& request, const Mode& mode) {
  const auto* ip = reinterpret_cast<const iphdr*>(request.packet);
  const std::uint8_t* icmp = request.icmp;
  char fromText[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &request.from.sin_addr, fromText, sizeof fromText);
  std::fprintf(log, "%lld from=%s ttl=%u id=%u seq=%u size=%zu action=%s delay=%d payload=%s|\n",
               static_cast<long long>(ms), fromText, unsigned(ip->ttl),
               unsigned((icmp[4] << 8) | icmp[5]), unsigned((icmp[6] << 8) | icmp[7]),
               request.icmpLength - 8, mode.kind.c_str(), mode.delayMs,
               payloadText(icmp + 8, request.icmpLength - 8).c_str());
  std::fflush(log);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return 2;
  const int sock = openRequestSocket();
  if (sock < 0) return 1;

  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  FILE* log = options->logPath.empty() ? nullptr : std::fopen(options->logPath.c_str(), "a");
  const auto started = SteadyClock::now();
  PendingReplies pending;

  while (!stopRequested) {
    // Sleep until the next packet or the next reply that falls due.
    timespec wait = timeToNextReply(pending);
    pollfd pfd{sock, POLLIN, 0};
    const int ready = ppoll(&pfd, 1, &wait, nullptr);
    if (ready < 0 && errno != EINTR) {
      std::perror("ppoll");
      return 1;
    }

    sendDueReplies(sock, pending);
    if (ready <= 0 || !(pfd.revents & POLLIN)) continue;

    std::uint8_t packet[70000];
    Request request;
    socklen_t fromLength = sizeof request.from;
    const ssize_t got = recvfrom(sock, packet, sizeof packet, 0,
                                 reinterpret_cast<sockaddr*>(&request.from), &fromLength);
    request.arrived = SteadyClock::now();
    if (got < static_cast<ssize_t>(sizeof(iphdr))) continue;
    request.packet = packet;
    request.headerLength = reinterpret_cast<const iphdr*>(packet)->ihl * 4u;
    if (static_cast<std::size_t>(got) < request.headerLength + 8) continue;
    request.icmp = packet + request.headerLength;
    request.icmpLength = static_cast<std::size_t>(got) - request.headerLength;
    if (request.icmp[0] != ICMP_ECHO) continue;

    const Mode mode = readMode(options->controlPath);
    queueAnswers(mode, request, options->otherSource, pending);
    if (log)
      logRequest(
          log,
          std::chrono::duration_cast<std::chrono::milliseconds>(request.arrived - started).count(),
          request, mode);
  }
  if (log) std::fclose(log);
  close(sock);
  return 0;
}
