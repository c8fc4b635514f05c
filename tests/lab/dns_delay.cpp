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

}  // namespace

int main(int argc, char** argv) {
  std::string listen, relayTo, slowSuffix, silentSuffix, logPath, controlPath;
  int port = 0, relayPort = 53, delayMs = 1500;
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
      delayMs = std::stoi(value);
    else if (option == "--slow")
      slowSuffix = value;
    else if (option == "--silent")
      silentSuffix = value;
    else if (option == "--log")
      logPath = value;
    else if (option == "--control")
      controlPath = value;
  }
  sockaddr_in address{}, server{};
  address.sin_family = server.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_port = htons(static_cast<std::uint16_t>(relayPort));
  if (port <= 0 || inet_pton(AF_INET, listen.c_str(), &address.sin_addr) != 1 ||
      inet_pton(AF_INET, relayTo.c_str(), &server.sin_addr) != 1) {
    std::fprintf(stderr,
                 "usage: %s --listen ADDR --port N --relay-to ADDR --relay-port N --delay-ms MS "
                 "--slow SUFFIX --silent SUFFIX [--control FILE] [--log FILE]\n",
                 argv[0]);
    return 2;
  }

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    std::perror("dns relay socket");
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
  std::list<Relay> relays;
  while (!stopRequested) {
    const auto now = SteadyClock::now();
    // Pass back the answers that are due; forget queries dnsmasq never answered.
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

    int waitMs = 200;
    for (const Relay& relay : relays)
      if (!relay.answer.empty())
        waitMs = std::min<int>(
            waitMs, std::max<int>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         relay.releaseAt - now)
                                             .count() +
                                         1));
    std::vector<pollfd> polled{{sock, POLLIN, 0}};
    for (const Relay& relay : relays) polled.push_back({relay.socket, POLLIN, 0});
    if (poll(polled.data(), polled.size(), waitMs) < 0 && errno != EINTR) return 1;

    auto relay = relays.begin();
    for (std::size_t i = 1; i < polled.size(); ++i, ++relay) {
      if (!(polled[i].revents & POLLIN)) continue;
      std::uint8_t answer[4096];
      const ssize_t got = recv(relay->socket, answer, sizeof answer, 0);
      if (got > 0 && relay->answer.empty()) relay->answer.assign(answer, answer + got);
    }

    if (!(polled[0].revents & POLLIN)) continue;
    std::uint8_t query[1500];
    Relay incoming;
    socklen_t clientLength = sizeof incoming.client;
    const ssize_t got = recvfrom(sock, query, sizeof query, 0,
                                 reinterpret_cast<sockaddr*>(&incoming.client), &clientLength);
    if (got <= 0) continue;
    const auto name = questionName(query, static_cast<std::size_t>(got));
    if (!name) continue;

    const char* action = "relayed";
    incoming.arrived = incoming.releaseAt = SteadyClock::now();
    const std::string mode = readMode(controlPath);
    if (mode == "nxdomain" || mode == "servfail") {
      const auto answer =
          failureAnswer(query, static_cast<std::size_t>(got), mode == "nxdomain" ? 3 : 2);
      sendto(sock, answer.data(), answer.size(), 0,
             reinterpret_cast<const sockaddr*>(&incoming.client), sizeof incoming.client);
      action = mode == "nxdomain" ? "answered NXDOMAIN" : "answered SERVFAIL";
    } else if (mode == "silent" || underSuffix(*name, silentSuffix)) {
      action = "never answered";
    } else {
      if (underSuffix(*name, slowSuffix)) {
        incoming.releaseAt += std::chrono::milliseconds(delayMs);
        action = "relayed late";
      }
      incoming.socket = socket(AF_INET, SOCK_DGRAM, 0);
      if (incoming.socket >= 0 &&
          connect(incoming.socket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
          send(incoming.socket, query, static_cast<std::size_t>(got), 0) == got) {
        relays.push_back(incoming);
      } else {
        if (incoming.socket >= 0) close(incoming.socket);
        action = "lost (relay failed)";
      }
    }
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
