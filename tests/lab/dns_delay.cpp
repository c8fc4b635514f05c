// The lab's name server as the program sees it: a small relay in front of the lab's dnsmasq.
// Every query is passed on to dnsmasq and its answer passed back, except that the answer to a
// name under the slow suffix is held until the given delay after that very query arrived, and a
// name under the silent suffix is read and never answered. The delay is per query: dnsmasq
// answers every waiting copy of a question at once when one answer comes in, so a delaying
// server behind it would answer a query repeated each second well within that second.
// A control file, read again at every query (write a new file and rename it over the old one),
// makes the whole name service fail the way a box's resolver does during a cut:
//   relay       as above (also when the file is missing)
//   nxdomain    every name "does not exist" (a captive portal's resolver)
//   servfail    every query answered SERVFAIL (a box whose upstream is gone)
//   silent      every query read and never answered (a box that is down)
//
// Usage: kvz_lab_dns_delay --listen ADDR --port N --relay-to ADDR --relay-port N --delay-ms MS
//                          --slow SUFFIX --silent SUFFIX [--control FILE] [--log FILE]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
  stopRequested = 1;
}

constexpr std::size_t kHeaderSize = 12;
constexpr auto kForgetAfter = std::chrono::seconds(30);

// The name of a query's single question, lower case, dotted.
std::optional<std::string> questionName(const std::uint8_t* data, std::size_t length) {
  if (length < kHeaderSize || ((data[4] << 8) | data[5]) != 1) return std::nullopt;
  std::string name;
  std::size_t at = kHeaderSize;
  while (true) {
    if (at >= length) return std::nullopt;
    const std::uint8_t label = data[at++];
    if (label == 0) break;
    if (label > 63 || at + label > length) return std::nullopt;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < label; ++i) name += static_cast<char>(std::tolower(data[at + i]));
    at += label;
  }
  return name;
}

bool underSuffix(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return false;
  return name == suffix || (name.size() > suffix.size() && name.ends_with("." + suffix));
}

std::string readMode(const std::string& path) {
  std::string mode;
  if (path.empty()) return "relay";
  std::ifstream in(path);
  if (!(in >> mode)) return "relay";
  return mode;
}

// The answer a failing server gives: the query itself, flagged as a response with no records
// and the response code (2 SERVFAIL, 3 NXDOMAIN).
std::vector<std::uint8_t> failureAnswer(const std::uint8_t* query, std::size_t length,
                                        std::uint8_t rcode) {
  std::vector<std::uint8_t> answer(query, query + length);
  answer[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x01));  // QR, keep RD
  answer[3] = static_cast<std::uint8_t>(0x80 | rcode);              // RA, the code
  for (std::size_t i = 6; i < kHeaderSize; ++i) answer[i] = 0;      // no other records
  // Only the question stays: cut what follows it (an EDNS record, say).
  std::size_t at = kHeaderSize;
  while (at < length && query[at] != 0) at += query[at] + 1;
  answer.resize(std::min(length, at + 5));
  return answer;
}

// One query on its way: its own socket to dnsmasq, and the answer once it is back.
struct Relay {
  int socket = -1;
  sockaddr_in client{};
  SteadyClock::time_point arrived, releaseAt;
  std::vector<std::uint8_t> answer;
};

// The command line (see the usage above).
struct Options {
  sockaddr_in address{};  // where queries come in
  sockaddr_in server{};   // dnsmasq
  int delayMs = 1500;
  std::string slowSuffix, silentSuffix, logPath, controlPath;
};

// The options, or nothing after printing the usage.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  std::string listen, relayTo;
  int port = 0, relayPort = 53;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--listen")
      listen = value;
    else if (option == "--port")
      port = std::stoi(value);
    else if (option == "--relay-to")
      relayTo = value;
    else if (option == "--relay-port")
      relayPort = std::stoi(value);
    else if (option == "--delay-ms")
      options.delayMs = std::stoi(value);
    else if (option == "--slow")
      options.slowSuffix = value;
    else if (option == "--silent")
      options.silentSuffix = value;
    else if (option == "--log")
      options.logPath = value;
    else if (option == "--control")
      options.controlPath = value;
  }
  options.address.sin_family = options.server.sin_family = AF_INET;
  options.address.sin_port = htons(static_cast<std::uint16_t>(port));
  options.server.sin_port = htons(static_cast<std::uint16_t>(relayPort));
  if (port <= 0 || inet_pton(AF_INET, listen.c_str(), &options.address.sin_addr) != 1 ||
      inet_pton(AF_INET, relayTo.c_str(), &options.server.sin_addr) != 1) {
    std::fprintf(stderr,
                 "usage: %s --listen ADDR --port N --relay-to ADDR --relay-port N --delay-ms MS "
                 "--slow SUFFIX --silent SUFFIX [--control FILE] [--log FILE]\n",
                 argv[0]);
    return std::nullopt;
  }
  return options;
}

// Passes back the answers that are due; forgets queries dnsmasq never answered.
void releaseDueAnswers(int sock, std::list<Relay>& relays, SteadyClock::time_point now) {
  for (auto it = relays.begin(); it != relays.end();) {
    const bool due = !it->answer.empty() && it->releaseAt <= now;
    if (due)
      sendto(sock, it->answer.data(), it->answer.size(), 0,
             reinterpret_cast<const sockaddr*>(&it->client), sizeof it->client);
    if (due || now - it->arrived > kForgetAfter) {
      close(it->socket);
      it = relays.erase(it);
    } else {
      ++it;
    }
  }
}

// How long to wait for packets: until just after the next held answer is due, 200 ms at most.
int waitBeforeNextRelease(const std::list<Relay>& relays, SteadyClock::time_point now) {
  int waitMs = 200;
  for (const Relay& relay : relays)
    if (!relay.answer.empty())
      waitMs = std::min<int>(
          waitMs,
          std::max<int>(
              0,
              std::chrono::duration_cast<std::chrono::milliseconds>(relay.releaseAt - now).count() +
                  1));
  return waitMs;
}

// Keeps dnsmasq's first answer to each query; polled[i + 1] is the socket of the i-th relay.
void collectAnswers(const std::vector<pollfd>& polled, std::list<Relay>& relays) {
  auto relay = relays.begin();
  for (std::size_t i = 1; i < polled.size(); ++i, ++relay) {
    if (!(polled[i].revents & POLLIN)) continue;
    std::uint8_t answer[4096];
    const ssize_t got = recv(relay->socket, answer, sizeof answer, 0);
    if (got > 0 && relay->answer.empty()) relay->answer.assign(answer, answer + got);
  }
}

// Does with a query what the control file and the name's suffix ask; returns what was done.
const char* handleQuery(int sock, const Options& options, const std::uint8_t* query,
                        std::size_t length, const std::string& name, Relay incoming,
                        std::list<Relay>& relays) {
  incoming.arrived = incoming.releaseAt = SteadyClock::now();
  const std::string mode = readMode(options.controlPath);
  if (mode == "nxdomain" || mode == "servfail") {
    const auto answer = failureAnswer(query, length, mode == "nxdomain" ? 3 : 2);
    sendto(sock, answer.data(), answer.size(), 0,
           reinterpret_cast<const sockaddr*>(&incoming.client), sizeof incoming.client);
    return mode == "nxdomain" ? "answered NXDOMAIN" : "answered SERVFAIL";
  }
  if (mode == "silent" || underSuffix(name, options.silentSuffix)) return "never answered";
  const char* action = "relayed";
  if (underSuffix(name, options.slowSuffix)) {
    incoming.releaseAt += std::chrono::milliseconds(options.delayMs);
    action = "relayed late";
  }
  incoming.socket = socket(AF_INET, SOCK_DGRAM, 0);
  if (incoming.socket >= 0 &&
      connect(incoming.socket, reinterpret_cast<const sockaddr*>(&options.server),
              sizeof options.server) == 0 &&
      send(incoming.socket, query, length, 0) == static_cast<ssize_t>(length)) {
    relays.push_back(incoming);
    return action;
  }
  if (incoming.socket >= 0) close(incoming.socket);
  return "lost (relay failed)";
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return 2;

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr*>(&options->address),
                       sizeof options->address) < 0) {
    std::perror("dns relay socket");
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  FILE* log = options->logPath.empty() ? nullptr : std::fopen(options->logPath.c_str(), "a");
  std::list<Relay> relays;
  while (!stopRequested) {
    const auto now = SteadyClock::now();
    releaseDueAnswers(sock, relays, now);
    const int waitMs = waitBeforeNextRelease(relays, now);
    std::vector<pollfd> polled{{sock, POLLIN, 0}};
    for (const Relay& relay : relays) polled.push_back({relay.socket, POLLIN, 0});
    if (poll(polled.data(), polled.size(), waitMs) < 0 && errno != EINTR) return 1;
    collectAnswers(polled, relays);

    if (!(polled[0].revents & POLLIN)) continue;
    std::uint8_t query[1500];
    Relay incoming;
    socklen_t clientLength = sizeof incoming.client;
    const ssize_t got = recvfrom(sock, query, sizeof query, 0,
                                 reinterpret_cast<sockaddr*>(&incoming.client), &clientLength);
    if (got <= 0) continue;
    const auto name = questionName(query, static_cast<std::size_t>(got));
    if (!name) continue;

    const char* action =
        handleQuery(sock, *options, query, static_cast<std::size_t>(got), *name, incoming, relays);
    if (log) {
      std::fprintf(log, "%s: %s\n", name->c_str(), action);
      std::fflush(log);
    }
  }
  for (const Relay& relay : relays) close(relay.socket);
  if (log) std::fclose(log);
  close(sock);
  return 0;
}
