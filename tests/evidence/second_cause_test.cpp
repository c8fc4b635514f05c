// Why an unanswered second went unanswered: the echoes beside the target's and what the kernel
// said of this side of the line, against the box's habit. A cause only with proof.
#include "evidence/second_cause.h"

#include <gtest/gtest.h>

#include <string>

namespace kvz::evidence {
namespace {

using Route = HomeSide::Route;
using Side = SideEchoOutcome;

// This side of the line as the kernel shows it.
HomeSide working(Route route = Route::ThroughGateway) {
  return HomeSide{route, true, true, true, false};
}
HomeSide withoutCarrier(Route route = Route::ThroughGateway) {
  return HomeSide{route, true, false, true, false};
}
HomeSide withoutAddress(Route route = Route::ThroughGateway) {
  return HomeSide{route, true, true, false, false};
}
HomeSide nextHopUnresolved(Route route = Route::ThroughGateway) {
  return HomeSide{route, true, true, true, true};
}
HomeSide targetOnTheLocalLink() {
  return HomeSide{Route::WithoutGateway, true, true, true, false, true};
}
HomeSide unread(Route route) {
  return HomeSide{route, false, false, false, false};
}

struct SecondCase {
  const char* name;
  HomeSide home;
  Side gateway;
  bool boxIgnoresEchoes;
  bool lookupFailed;
  Side lastAddress;
  SecondCause cause;
};

class SecondCauseTable : public ::testing::TestWithParam<SecondCase> {};

TEST_P(SecondCauseTable, GivesACauseOnlyWithProof) {
  const SecondCase& c = GetParam();
  ProbeObservation probe;
  probe.home = c.home;
  probe.gateway = c.gateway;
  probe.lookupFailed = c.lookupFailed;
  probe.lastAddress = c.lastAddress;
  EXPECT_EQ(causeOfUnansweredSecond(probe, c.boxIgnoresEchoes), c.cause);
}

constexpr bool kIgnores = true;
constexpr bool kAnswersEchoes = false;

INSTANTIATE_TEST_SUITE_P(
    Facts, SecondCauseTable,
    ::testing::Values(
        // The box answering: past it, whatever else is known.
        SecondCase{"BoxAnsweredIsTheProvider", working(), Side::Answered, kAnswersEchoes, false,
                   Side::NotSent, SecondCause::Provider},
        SecondCase{"BoxAnsweredOutweighsAStaleLinkReading", withoutCarrier(), Side::Answered,
                   kIgnores, false, Side::NotSent, SecondCause::Provider},
        // The box silent: proof only where it answers while the line works.
        SecondCase{"AnsweringBoxSilentIsTheLocalNetwork", working(), Side::Lost, kAnswersEchoes,
                   false, Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"IgnoringBoxSilentOnAWorkingLinkProvesNothing", working(), Side::Lost, kIgnores,
                   false, Side::NotSent, SecondCause::UndeterminedBoxSilent},
        SecondCase{"AnsweringBoxSilentWithTheLinkUnreadIsTheLocalNetwork",
                   unread(Route::ThroughGateway), Side::Lost, kAnswersEchoes, false, Side::NotSent,
                   SecondCause::LocalNetwork},
        // What no box can filter proves this side down, whatever the box's habit.
        SecondCase{"IgnoringBoxOwnLinkWithoutCarrierIsTheLocalNetwork", withoutCarrier(),
                   Side::Lost, kIgnores, false, Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"IgnoringBoxOwnLinkWithoutAddressIsTheLocalNetwork", withoutAddress(),
                   Side::Lost, kIgnores, false, Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"IgnoringBoxUnresolvedOnTheLinkIsTheLocalNetwork", nextHopUnresolved(),
                   Side::Lost, kIgnores, false, Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"NoRouteIsTheLocalNetwork", unread(Route::None), Side::NotSent, kIgnores, false,
                   Side::NotSent, SecondCause::LocalNetwork},
        // No echo could go to the box at all (no right to send one, a firewall, the table
        // unreadable): nothing proves this side.
        SecondCase{"NoEchoToTheBoxOnAWorkingLinkProvesNothing", working(), Side::NotSent,
                   kAnswersEchoes, false, Side::NotSent, SecondCause::UndeterminedBoxSilent},
        SecondCase{"NoEchoToTheBoxWithTheTableUnreadProvesNothing", unread(Route::Unknown),
                   Side::NotSent, kAnswersEchoes, false, Side::NotSent,
                   SecondCause::UndeterminedBoxSilent},
        // A route without a gateway (PPPoE, a VPN): no box to ask.
        SecondCase{"RouteWithoutGatewayOnAWorkingLinkIsUndetermined",
                   working(Route::WithoutGateway), Side::NotSent, kAnswersEchoes, false,
                   Side::NotSent, SecondCause::UndeterminedWithoutGateway},
        // The target itself on the local link (the box, a NAS): the home network.
        SecondCase{"TargetOnTheLocalLinkIsTheLocalNetwork", targetOnTheLocalLink(), Side::NotSent,
                   kAnswersEchoes, false, Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"RouteWithoutGatewayLinkUnreadIsUndetermined", unread(Route::WithoutGateway),
                   Side::NotSent, kAnswersEchoes, false, Side::NotSent,
                   SecondCause::UndeterminedWithoutGateway},
        SecondCase{"RouteWithoutGatewayWithoutCarrierIsTheLocalNetwork",
                   withoutCarrier(Route::WithoutGateway), Side::NotSent, kAnswersEchoes, false,
                   Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"RouteWithoutGatewayWithoutAddressIsTheLocalNetwork",
                   withoutAddress(Route::WithoutGateway), Side::NotSent, kAnswersEchoes, false,
                   Side::NotSent, SecondCause::LocalNetwork},
        SecondCase{"RouteWithoutGatewayDestinationUnresolvedIsTheLocalNetwork",
                   nextHopUnresolved(Route::WithoutGateway), Side::NotSent, kAnswersEchoes, false,
                   Side::NotSent, SecondCause::LocalNetwork},
        // The name service: the last address answering proves the line works.
        SecondCase{"LastAddressAnsweringIsTheNameService", working(), Side::Lost, kIgnores, true,
                   Side::Answered, SecondCause::NameService},
        SecondCase{"LastAddressAnsweringOutweighsAStaleLinkReading", withoutCarrier(), Side::Lost,
                   kIgnores, true, Side::Answered, SecondCause::NameService},
        SecondCase{"NoAddressEverKnownBehindAnAnsweringBoxIsTheNameService", working(),
                   Side::Answered, kAnswersEchoes, true, Side::NotSent, SecondCause::NameService},
        SecondCase{"LastAddressSilentBehindAnAnsweringBoxIsTheProvider", working(), Side::Answered,
                   kAnswersEchoes, true, Side::Lost, SecondCause::Provider},
        SecondCase{"LookupFailingWithoutCarrierIsTheLocalNetwork", withoutCarrier(), Side::Lost,
                   kIgnores, true, Side::Lost, SecondCause::LocalNetwork},
        SecondCase{"LookupFailingBehindAnIgnoringBoxProvesNothing", working(), Side::Lost, kIgnores,
                   true, Side::Lost, SecondCause::UndeterminedBoxSilent}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::evidence
