// The echoes beside the target's over real sockets, in a network namespace of the test's own
// joined to a neighbour namespace that plays the box: here kvzgw0 with 10.77.0.1/24, the box at
// 10.77.0.254 routing nowhere.
#include "probe/linux_side_echoes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "tests/platform/sandbox_routes.h"
#include "tests/support/sandbox_links.h"

namespace kvz::probe {
namespace {

using Outcome = SideEchoes::Outcome;
using kvz::testing::ip;

constexpr const char* kBox = "10.77.0.254";

struct KindCase {
  const char* name;
  platform::IcmpSocketKind kind;
};
void PrintTo(const KindCase& kindCase, std::ostream* out) {
  *out << kindCase.name;
}

class LinuxSideEchoesTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    const std::string& why = kvz::testing::whyNetworkWasNotIsolatedAtStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "0 2147483647"));
    box = std::make_unique<kvz::testing::NeighbourNamespace>("kvzgw0", "10.77.0.1/24",
                                                             "10.77.0.254/24");
    ASSERT_TRUE(box->ready()) << box->why();
    echoes = std::make_unique<LinuxSideEchoes>(GetParam().kind);
    ASSERT_TRUE(echoes->canSend());
    ASSERT_EQ(echoes->socketKind(), GetParam().kind);
  }
  void TearDown() override {
    echoes.reset();
    box.reset();
    ip("-4 route flush table main", true);
  }

  // Lets the event loop run for a while, as the monitor's does between two ticks.
  static void runEventLoopFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // One whole round: started, given a third of a second, finished.
  SideEchoes::RoundOutcome round(const std::string& routeTo, const std::string& lastAddress) {
    EXPECT_TRUE(echoes->startRound(routeTo, lastAddress).empty());
    runEventLoopFor(std::chrono::milliseconds(300));
    const std::vector<SideEchoes::RoundOutcome> outcomes = echoes->finishRounds();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? SideEchoes::RoundOutcome{} : outcomes.front();
  }

  std::unique_ptr<kvz::testing::NeighbourNamespace> box;
  std::unique_ptr<LinuxSideEchoes> echoes;
};

TEST_P(LinuxSideEchoesTest, GatewayOfTheDefaultRouteAnswers) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  const SideEchoes::RoundOutcome outcome = round("", "");
  EXPECT_EQ(outcome.gateway, Outcome::Answered);
  EXPECT_LT(outcome.gatewayRoundTripMs, 100u);
  EXPECT_EQ(outcome.lastAddress, Outcome::NotSent);
}

TEST_P(LinuxSideEchoesTest, AnsweredRoundIsDecidedWhenTheNextOneStarts) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  EXPECT_TRUE(echoes->startRound("", "").empty()) << "no round before the first";
  runEventLoopFor(std::chrono::milliseconds(300));
  const std::vector<SideEchoes::RoundOutcome> first = echoes->startRound("", "");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].gateway, Outcome::Answered);
  ASSERT_TRUE(box->answerEchoes(false));
  runEventLoopFor(std::chrono::milliseconds(300));
  const std::vector<SideEchoes::RoundOutcome> second = echoes->finishRounds();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].gateway, Outcome::Answered) << "sent before the box fell silent";
  EXPECT_TRUE(echoes->finishRounds().empty()) << "no round in progress any more";
}

// Two probes a few milliseconds apart (a lookup judged failed at a tick, then the tick's own
// probe): the first round keeps waiting for its replies rather than being judged at once.
TEST_P(LinuxSideEchoesTest, RoundStillAwaitingItsReplyWaitsPastTheNextStart) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  ASSERT_TRUE(box->answerEchoes(false));
  EXPECT_TRUE(echoes->startRound("", "").empty());
  EXPECT_TRUE(echoes->startRound("", "").empty()) << "decided before its reply had any time";
  runEventLoopFor(std::chrono::milliseconds(SideEchoes::kRoundWaitMs + 100));
  const std::vector<SideEchoes::RoundOutcome> decided = echoes->startRound("", "");
  ASSERT_EQ(decided.size(), 2u) << "both waited their time, oldest first";
  EXPECT_EQ(decided[0].gateway, Outcome::Lost);
  EXPECT_EQ(decided[1].gateway, Outcome::Lost);
  EXPECT_EQ(echoes->finishRounds().size(), 1u);
}

TEST_P(LinuxSideEchoesTest, ReplyThatCameWhileTheThreadWasBlockedCountsWithItsOwnRoundTrip) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  echoes->startRound("", "");
  // The thread blocked in the target's echo: no event loop until the next tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<SideEchoes::RoundOutcome> outcomes = echoes->startRound("", "");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].gateway, Outcome::Answered);
  EXPECT_LT(outcomes[0].gatewayRoundTripMs, 100u) << "the arrival, not the moment it was read";
}

TEST_P(LinuxSideEchoesTest, SilentGatewayIsLost) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  ASSERT_TRUE(box->answerEchoes(false));
  EXPECT_EQ(round("", "").gateway, Outcome::Lost);
}

TEST_P(LinuxSideEchoesTest, GatewayGoneFromTheLinkIsLost) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  // The box unplugged: its end of the cable goes down, so nothing answers address resolution.
  ASSERT_TRUE(box->ipThere("link set peer down"));
  EXPECT_EQ(round("", "").gateway, Outcome::Lost);
}

// The link loses its carrier: the kernel forgets the box's link address and holds the echo
// while it asks for it again, once a second. The carrier comes back before the next ask, so the
// echo leaves and is answered about a second after it was sent, past the round's wait, yet
// before the next round starts and reads it.
TEST_P(LinuxSideEchoesTest, EchoHeldUntilTheCarrierCameBackAndAnsweredPastTheWaitIsLost) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  ASSERT_TRUE(box->ipThere("link set peer down"));
  runEventLoopFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(echoes->startRound("", "").empty());
  runEventLoopFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(box->ipThere("link set peer up"));
  runEventLoopFor(std::chrono::milliseconds(1100));
  const std::vector<SideEchoes::RoundOutcome> decided = echoes->startRound("", "");
  ASSERT_EQ(decided.size(), 1u);
  EXPECT_EQ(decided[0].gateway, Outcome::Lost);
  runEventLoopFor(std::chrono::milliseconds(300));
  const std::vector<SideEchoes::RoundOutcome> after = echoes->finishRounds();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].gateway, Outcome::Answered) << "the box is back on the link";
}

TEST_P(LinuxSideEchoesTest, NoDefaultRouteIsNotSent) {
  EXPECT_EQ(round("", "").gateway, Outcome::NotSent);
}

TEST_P(LinuxSideEchoesTest, RouteWithoutGatewayIsNotSent) {
  ASSERT_TRUE(ip("route add default dev kvzgw0"));
  EXPECT_EQ(round("", "").gateway, Outcome::NotSent);
}

TEST_P(LinuxSideEchoesTest, GatewayIsTheOneOfTheRouteToTheTarget) {
  // No default route: only the target's network goes through the box.
  ASSERT_TRUE(ip(std::string("route add 10.99.0.0/16 via ") + kBox));
  EXPECT_EQ(round("10.99.0.1", "").gateway, Outcome::Answered);
  EXPECT_EQ(round("198.51.100.1", "").gateway, Outcome::NotSent);
  EXPECT_EQ(round("", "").gateway, Outcome::NotSent);
}

TEST_P(LinuxSideEchoesTest, LastAddressAnsweredOrLost) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  const SideEchoes::RoundOutcome answered = round("", kBox);
  EXPECT_EQ(answered.lastAddress, Outcome::Answered);
  EXPECT_EQ(answered.gateway, Outcome::Answered) << "two echoes to one host, both answered";
  ASSERT_TRUE(box->answerEchoes(false));
  EXPECT_EQ(round("", kBox).lastAddress, Outcome::Lost);
}

TEST_P(LinuxSideEchoesTest, LastAddressWithoutRouteIsNotSent) {
  EXPECT_EQ(round("", "10.200.0.1").lastAddress, Outcome::NotSent);
  EXPECT_EQ(round("", "not an address").lastAddress, Outcome::NotSent);
}

TEST_P(LinuxSideEchoesTest, RoutesAreReadAgainOnlyWhenTheyChange) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  EXPECT_EQ(round("", "").gateway, Outcome::Answered);
  EXPECT_EQ(round("", "").gateway, Outcome::Answered);
  EXPECT_EQ(echoes->routeReads(), 1u);

  ASSERT_TRUE(ip("route del default"));
  EXPECT_EQ(round("", "").gateway, Outcome::NotSent);
  EXPECT_EQ(echoes->routeReads(), 2u);

  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  EXPECT_EQ(round("", "").gateway, Outcome::Answered);
  EXPECT_EQ(round("10.99.0.1", "").gateway, Outcome::Answered) << "a new destination";
  EXPECT_EQ(echoes->routeReads(), 4u);
}

TEST_P(LinuxSideEchoesTest, OwnLinkDownIsSeenAtTheNextRound) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  EXPECT_EQ(round("", "").gateway, Outcome::Answered);
  // The kernel drops the route through a link that goes down without a route message.
  ASSERT_TRUE(ip("link set kvzgw0 down"));
  runEventLoopFor(std::chrono::milliseconds(300));
  EXPECT_EQ(round("", "").gateway, Outcome::NotSent);
  EXPECT_EQ(echoes->routeReads(), 2u) << "read again, not a send refused on a stale route";
}

// What each round reads of this side of its route, which a box that ignores echoes cannot hide.
TEST_P(LinuxSideEchoesTest, WorkingLinkBehindASilentBoxReadsAsWorking) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  ASSERT_TRUE(box->answerEchoes(false));
  const SideEchoes::RoundOutcome outcome = round("", "");
  EXPECT_EQ(outcome.gateway, Outcome::Lost);
  EXPECT_EQ(outcome.route, SideEchoes::Route::ThroughGateway);
  EXPECT_EQ(outcome.homeLink, (platform::HomeLinkFacts{true, true, true, true, false, true}));
}

TEST_P(LinuxSideEchoesTest, CarrierLostIsReadFromTheLink) {
  ASSERT_TRUE(ip(std::string("route add default via ") + kBox));
  ASSERT_TRUE(box->answerEchoes(false));
  // The box's end of the cable down: the route stays, the link has no carrier.
  ASSERT_TRUE(box->ipThere("link set peer down"));
  runEventLoopFor(std::chrono::milliseconds(100));
  const SideEchoes::RoundOutcome outcome = round("", "");
  EXPECT_EQ(outcome.route, SideEchoes::Route::ThroughGateway);
  EXPECT_TRUE(outcome.homeLink.read);
  EXPECT_TRUE(outcome.homeLink.administrativelyUp);
  EXPECT_FALSE(outcome.homeLink.carrier);
  EXPECT_TRUE(outcome.homeLink.hasIpv4Address);
}

TEST_P(LinuxSideEchoesTest, GatewayNobodyHoldsIsAnUnresolvedNextHop) {
  ASSERT_TRUE(ip("route add default via 10.77.0.99"));
  // The first round's echo asks the link for the gateway's address; nobody answers.
  EXPECT_EQ(round("", "").gateway, Outcome::Lost);
  const SideEchoes::RoundOutcome outcome = round("", "");
  EXPECT_TRUE(outcome.homeLink.read);
  EXPECT_TRUE(outcome.homeLink.carrier);
  EXPECT_TRUE(outcome.homeLink.nextHopUnresolved);
}

TEST_P(LinuxSideEchoesTest, RouteWithoutGatewayAsksAboutTheDestinationOnItsLink) {
  struct Asked {
    int interfaceIndex;
    std::uint32_t nextHop;
  };
  std::vector<Asked> asked;
  echoes = std::make_unique<LinuxSideEchoes>(
      GetParam().kind, [&asked](int interfaceIndex, std::uint32_t nextHop) {
        asked.push_back(Asked{interfaceIndex, nextHop});
        return platform::readHomeLink(interfaceIndex, nextHop);
      });
  ASSERT_TRUE(ip("route add default dev kvzgw0"));
  const SideEchoes::RoundOutcome outcome = round("198.51.100.7", "");
  EXPECT_EQ(outcome.gateway, Outcome::NotSent);
  EXPECT_EQ(outcome.route, SideEchoes::Route::WithoutGateway);
  EXPECT_EQ(outcome.homeLink, (platform::HomeLinkFacts{true, true, true, true, false}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].interfaceIndex, int(if_nametoindex("kvzgw0")));
  EXPECT_EQ(asked[0].nextHop, inet_addr("198.51.100.7"));

  // The link's address gone (a lease lost): the kernel drops the link's routes with its last
  // address, so there is no route at all, which is this side's own fault too.
  ASSERT_TRUE(ip("addr flush dev kvzgw0"));
  runEventLoopFor(std::chrono::milliseconds(100));
  EXPECT_EQ(round("198.51.100.7", "").route, SideEchoes::Route::None);
}

TEST_P(LinuxSideEchoesTest, DestinationOnTheLocalLinkIsReadAsSuch) {
  // Watching the box itself: the route to it is the link's own, without a gateway.
  const SideEchoes::RoundOutcome outcome = round(kBox, "");
  EXPECT_EQ(outcome.route, SideEchoes::Route::WithoutGateway);
  EXPECT_TRUE(outcome.homeLink.nextHopInLinkSubnet);
  EXPECT_FALSE(outcome.homeLink.nextHopUnresolved);
}

TEST_P(LinuxSideEchoesTest, NoRouteReadsNoLink) {
  const SideEchoes::RoundOutcome outcome = round("", "");
  EXPECT_EQ(outcome.route, SideEchoes::Route::None);
  EXPECT_FALSE(outcome.homeLink.read);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinuxSideEchoesTest,
                         ::testing::Values(KindCase{"Datagram", platform::IcmpSocketKind::Datagram},
                                           KindCase{"Raw", platform::IcmpSocketKind::Raw}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::probe
