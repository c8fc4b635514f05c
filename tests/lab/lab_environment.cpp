/*
 * Connects the lab tests to their surroundings through environment variables, small control files
 * and shell commands. A test first loads the settings, then has the namespace checked against the
 * kernel's routing table, and only after that changes the link or the helpers' behaviour. The
 * settings travel in one LabEnvironment that the other functions only read. The waiting functions
 * run Qt events on the calling thread, so they need a QCoreApplication to exist.
 */
#include "tests/lab/lab_environment.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kvz::lab {

namespace {

// An unset variable and an empty one look the same to callers.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct Route {
  std::uint32_t destination, mask;  // as the kernel stores them (network byte order)
  unsigned flags;
};

// /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ..., numbers in hex.
std::vector<Route> ipv4Routes() {
  std::vector<Route> routes;
  std::ifstream table("/proc/net/route");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string interface, destination, gateway, flags, refCount, use, metric, mask;
    fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask;
    routes.push_back({static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16)),
                      static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16)),
                      static_cast<unsigned>(std::stoul(flags, nullptr, 16))});
  }
  return routes;
}

constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT: an unreachable route

// True only for exit status 0. The command goes through the shell, so pipes and redirections work.
bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace

bool LabEnvironment::load(LabEnvironment& lab) {
  lab.host = variable("KVZ_LAB_HOST");
  // The host alone decides whether this is the lab; other absent variables leave empty strings, or
  // 0 for the delays.
  if (lab.host.empty()) return false;
  lab.otherHost = variable("KVZ_LAB_OTHER_HOST");
  lab.link = variable("KVZ_LAB_LINK");
  lab.controlFile = variable("KVZ_LAB_CONTROL");
  lab.dnsControlFile = variable("KVZ_LAB_DNS_CONTROL");
  lab.responderLog = variable("KVZ_LAB_RESPONDER_LOG");
  lab.replyDelayMs = std::atoi(variable("KVZ_LAB_REPLY_DELAY_MS").c_str());
  lab.dnsDelayMs = std::atoi(variable("KVZ_LAB_DNS_DELAY_MS").c_str());
  lab.fastName = variable("KVZ_LAB_NAME_FAST");
  lab.slowName = variable("KVZ_LAB_NAME_SLOW");
  lab.neverName = variable("KVZ_LAB_NAME_NEVER");
  lab.missingName = variable("KVZ_LAB_NAME_MISSING");
  lab.hostsFileName = variable("KVZ_LAB_NAME_HOSTS_FILE");
  return true;
}

std::string notALabReason(const LabEnvironment& lab) {
  const std::vector<Route> routes = ipv4Routes();
  // A default route has mask 0. One that rejects traffic is allowed, since it lets nothing out.
  for (const Route& route : routes)
    if (route.mask == 0 && !(route.flags & kRouteReject))
      return "this network namespace has a default route: not the lab's";
  const std::uint32_t hostAddress = addressOf(lab.host);
  const bool fencedIn = std::any_of(routes.begin(), routes.end(), [&](const Route& route) {
    return (route.flags & kRouteReject) && route.mask != 0 &&
           (hostAddress & route.mask) == route.destination;
  });
  if (!fencedIn) return "no unreachable route holds the lab's traffic in: not the lab's namespace";
  const std::uint32_t host = ntohl(hostAddress);
  const bool privateTen = (host >> 24) == 10;
  // The top 12 bits must be 0xAC1: 172.16 to 172.31 pass, while 172.32 gives 0xAC2.
  const bool private172 = (host >> 20) == ((172u << 4) | 1u);
  if (!privateTen && !private172) return "the lab host " + lab.host + " is not a private address";
  return "";
}

namespace {

// The rename makes the change atomic for the helper that reads the file.
void writeControlFile(const std::string& path, const std::string& mode) {
  const std::string staging = path + ".new";
  {
    // The block closes the stream, so the text is written out before the rename exposes it.
    std::ofstream out(staging, std::ios::trunc);
    out << mode << '\n';
  }
  std::rename(staging.c_str(), path.c_str());
}

}  // namespace

// The responder reads its file anew for each request, so the next echo sees the change; replies
// already queued still go out.
void setResponderMode(const LabEnvironment& lab, const std::string& mode) {
  writeControlFile(lab.controlFile, mode);
}

void setNameServiceMode(const LabEnvironment& lab, const std::string& mode) {
  writeControlFile(lab.dnsControlFile, mode);
}

void setLinkUp(const LabEnvironment& lab, bool up) {
  run("ip link set dev " + lab.link + (up ? " up" : " down"));
  if (!up) return;
  // The connected route comes back with the link; wait for the carrier on both ends.
  for (int i = 0; i < 50; ++i) {
    // The route query fails while only the unreachable route matches, and LOWER_UP shows the
    // carrier. After 50 tries, 100 ms apart, the function returns either way.
    if (run("ip route get " + lab.host + " >/dev/null 2>&1 && ip link show dev " + lab.link +
            " | grep -q LOWER_UP"))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string lastResponderLogLine(const LabEnvironment& lab) {
  std::ifstream in(lab.responderLog);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

std::uint32_t addressOf(const std::string& dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted.c_str(), &address);
  return address.s_addr;
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The predicate is tested before the clock, so a condition that already holds succeeds even with a
// zero timeout.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  const std::int64_t end = steadyMs() + timeoutMs;
  while (!done()) {
    if (steadyMs() >= end) return false;
    // A short nested loop sleeps until something happens (a socket notifier, a posted answer)
    // instead of spinning.
    QEventLoop loop;
    // Events are handled inside the loop until this timer quits it, so the predicate and deadline
    // are tested again about every 10 ms.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void processEventsFor(int milliseconds) {
  processEventsUntil([] { return false; }, milliseconds);
}

}  // namespace kvz::lab
