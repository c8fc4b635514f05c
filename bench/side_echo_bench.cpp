// What the echoes beside the target's add to a tick: the time startRound takes (the sends and
// the cached route, and this side of the route read every round), the time the event loop
// spends collecting the replies, what reading the kernel's routes costs when they changed, and
// what reading this side of the route costs alone. Prints figures; it is not a test.
//
// Runs as root in a network namespace with nothing but loopback (netsandbox, or
// tests/platform/run_isolated.sh), where it joins a neighbour namespace that plays the box.
// Usage: kvz_side_echo_bench [--rounds N]

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/home_link.h"
#include "platform/route_table.h"
#include "probe/linux_side_echoes.h"
#include "tests/platform/isolated_network.h"
#include "tests/support/sandbox_links.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvz::probe::LinuxSideEchoes;
using kvz::probe::SideEchoes;

double microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void printFigures(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double fraction) {
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
  };
  std::printf("%-52s median %7.1f us  p99 %7.1f us  max %7.1f us  (%zu)\n", what, at(0.5), at(0.99),
              samples.back(), samples.size());
}

// Gives the box time to answer, without running the event loop.
void waitForReplies() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct RoundFigures {
  std::vector<double> start;
  std::vector<double> collect;
  int answered = 0;
};

// rounds rounds of startRound(routeTo(i), lastAddress), each followed by one pass of the event
// loop that collects the replies.
RoundFigures measureRounds(LinuxSideEchoes& echoes, int rounds,
                           const std::function<std::string(int)>& routeTo,
                           const std::string& lastAddress) {
  RoundFigures figures;
  for (int i = 0; i < rounds; ++i) {
    const auto before = Clock::now();
    const std::vector<SideEchoes::RoundOutcome> decided =
        echoes.startRound(routeTo(i), lastAddress);
    figures.start.push_back(microseconds(Clock::now() - before));
    for (const SideEchoes::RoundOutcome& round : decided)
      if (round.gateway == SideEchoes::Outcome::Answered) ++figures.answered;
    waitForReplies();
    const auto collectBefore = Clock::now();
    QCoreApplication::processEvents();
    figures.collect.push_back(microseconds(Clock::now() - collectBefore));
  }
  echoes.finishRounds();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  int rounds = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(10, std::atoi(argv[i + 1]));
  }
  const std::string why = kvz::testing::whyNetworkIsNotIsolated();
  if (!why.empty()) {
    std::fprintf(stderr, "kvz_side_echo_bench: %s; run it under netsandbox\n", why.c_str());
    return 77;
  }
  kvz::testing::writeNetSysctl("ipv4/ping_group_range", "0 2147483647");
  kvz::testing::NeighbourNamespace box("kvzgw0", "10.77.0.1/24", "10.77.0.254/24");
  if (!box.ready() || !kvz::testing::ip("route add default via 10.77.0.254")) {
    std::fprintf(stderr, "kvz_side_echo_bench: %s\n", box.why().c_str());
    return 1;
  }

  LinuxSideEchoes echoes;
  if (!echoes.canSend()) {
    std::fprintf(stderr, "kvz_side_echo_bench: no ICMP socket\n");
    return 1;
  }
  std::printf("side echoes over a %s ICMP socket, box on a veth link, %d rounds each\n",
              echoes.socketKind() == kvz::platform::IcmpSocketKind::Datagram ? "datagram" : "raw",
              rounds);
  measureRounds(
      echoes, 50, [](int) { return std::string(); }, "");  // warm-up

  const RoundFigures gateway = measureRounds(
      echoes, rounds, [](int) { return std::string("198.51.100.7"); }, "");
  printFigures("startRound: gateway echo, cached route", gateway.start);
  printFigures("event loop pass collecting the gateway's reply", gateway.collect);
  std::printf("  gateway answered in %d of %d judged rounds\n", gateway.answered, rounds - 1);

  const RoundFigures both = measureRounds(
      echoes, rounds, [](int) { return std::string("198.51.100.7"); }, "10.77.0.254");
  printFigures("startRound: gateway and last address, cached route", both.start);
  printFigures("event loop pass collecting both replies", both.collect);

  // A destination that changes every round: the route is read from the kernel each time, the
  // cost a route change adds to the round that follows it.
  const RoundFigures reread = measureRounds(
      echoes, rounds, [](int i) { return "198.51.100." + std::to_string(1 + i % 2); }, "");
  printFigures("startRound: gateway echo, route read again", reread.start);

  std::vector<double> routeTo, defaultRoute, homeLink;
  const kvz::platform::KernelRoute route = kvz::platform::kernelDefaultRoute();
  for (int i = 0; i < rounds; ++i) {
    auto before = Clock::now();
    kvz::platform::kernelRouteTo(0x07'64'33'c6);  // 198.51.100.7 in network order
    routeTo.push_back(microseconds(Clock::now() - before));
    before = Clock::now();
    kvz::platform::kernelDefaultRoute();
    defaultRoute.push_back(microseconds(Clock::now() - before));
    before = Clock::now();
    kvz::platform::readHomeLink(route.interfaceIndex, route.gateway);
    homeLink.push_back(microseconds(Clock::now() - before));
  }
  printFigures("kernelRouteTo (RTM_GETROUTE)", routeTo);
  printFigures("kernelDefaultRoute (dump of the routes)", defaultRoute);
  // What every round adds to read this side of its route: the link and the box's neighbour.
  printFigures("readHomeLink (link, addresses, neighbour dump)", homeLink);
  return 0;
}
