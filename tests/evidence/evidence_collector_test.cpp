// Outages and time-outs as the evidence keeps them, through the real evaluator and the
// collector on a fake clock, with the echoes beside the target's scripted.
#include "evidence/evidence_collector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "evidence/outage_cause.h"
#include "monitor/event_lines.h"
#include "tests/monitor/evaluator_fixture.h"
#include "tests/support/fake_side_echoes.h"
#include "tests/support/recording_evidence_sink.h"

namespace kvz::evidence {
namespace {

using Outcome = probe::SideEchoes::Outcome;
using testing::FakeSideEchoes;
using testing::RecordingEvidenceSink;

constexpr std::int64_t kUnixEpochInClockMs = 25'569LL * 86'400'000;  // 1970-01-01, day 25,569
const std::string kAddress = "203.0.113.7";

class CollectorFixture : public testing::EvaluatorFixture {
 protected:
  CollectorFixture() {
    evaluator_.addListener(collector_);
    collector_.start();
  }
  ~CollectorFixture() override { evaluator_.removeListener(collector_); }

  UnixMs wallNow() const { return clock_.wallMs() - kUnixEpochInClockMs; }

  // One probe a second, as the probe cycle makes it; each returns the moment it was sent.
  UnixMs answered(std::uint32_t roundTripMs = 20, std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    evaluator_.echoSending(kAddress);
    const UnixMs sentAt = wallNow();
    evaluator_.echoReplied(1, roundTripMs);
    return sentAt;
  }
  UnixMs lost(std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    evaluator_.echoSending(kAddress);
    const UnixMs sentAt = wallNow();
    evaluator_.echoReplied(0, 0);
    return sentAt;
  }
  // No address: the name server failed (11002: no answer in time).
  UnixMs lookupFails(std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    const UnixMs sentAt = wallNow();
    evaluator_.lookupFailed(11002);
    return sentAt;
  }

  FakeSideEchoes sideEchoes_;
  RecordingEvidenceSink sink_;
  EvidenceCollector collector_{sink_, sideEchoes_, [this] { return wallNow(); }};
};

// One unanswered second of a cut: what the target, the box and the last address did.
struct CutSecond {
  bool lookupFails;
  Outcome gateway;
  Outcome lastAddress;
  int times;
};

struct CauseCase {
  const char* name;
  std::vector<CutSecond> seconds;
  int localNetwork;
  int provider;
  int nameService;
  std::string cause;
};

class OutageCauseTest : public CollectorFixture, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(OutageCauseTest, UnansweredSecondsAreCountedByWhatAnsweredBesideTheTarget) {
  const CauseCase& c = GetParam();
  answered();
  answered();
  for (const CutSecond& second : c.seconds) {
    sideEchoes_.setGateway(second.gateway);
    sideEchoes_.setLastAddress(second.lastAddress);
    for (int i = 0; i < second.times; ++i) second.lookupFails ? lookupFails() : lost();
  }
  sideEchoes_.setGateway(Outcome::Answered);
  answered();
  collector_.stop();

  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::LocalNetwork), c.localNetwork);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::Provider), c.provider);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::NameService), c.nameService);
  EXPECT_EQ(causeText(outage), c.cause);
  EXPECT_EQ(outage.kind, OutageKind::Outage);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OutageCauseTest,
    ::testing::Values(
        CauseCase{"BoxSilentTooIsTheLocalNetwork",
                  {{false, Outcome::Lost, Outcome::NotSent, 15}},
                  15,
                  0,
                  0,
                  "réseau local"},
        CauseCase{"NoRouteIsTheLocalNetwork",
                  {{false, Outcome::NotSent, Outcome::NotSent, 12}},
                  12,
                  0,
                  0,
                  "réseau local"},
        CauseCase{"BoxAnsweringIsTheProvider",
                  {{false, Outcome::Answered, Outcome::NotSent, 15}},
                  0,
                  15,
                  0,
                  "fournisseur"},
        CauseCase{"LookupsFailingWhileTheLastAddressAnswersAreTheNameService",
                  {{true, Outcome::Answered, Outcome::Answered, 13}},
                  0,
                  0,
                  13,
                  "DNS"},
        CauseCase{"LookupsFailingWithTheLastAddressSilentBehindAnAnsweringBoxAreTheProvider",
                  {{true, Outcome::Answered, Outcome::Lost, 13}},
                  0,
                  13,
                  0,
                  "fournisseur"},
        // No address ever known (the last address is never echoed): the box answering,
        // what fails is the name service.
        CauseCase{"LookupsFailingWithNoAddressKnownBehindAnAnsweringBoxAreTheNameService",
                  {{true, Outcome::Answered, Outcome::NotSent, 13}},
                  0,
                  0,
                  13,
                  "DNS"},
        // The name service goes down with the link: the box does not answer either.
        CauseCase{"LookupsFailingWithTheBoxSilentAreTheLocalNetwork",
                  {{true, Outcome::Lost, Outcome::Lost, 13}},
                  13,
                  0,
                  0,
                  "réseau local"},
        CauseCase{"BoxBackMidwayIsMixed",
                  {{false, Outcome::Lost, Outcome::NotSent, 5},
                   {false, Outcome::Answered, Outcome::NotSent, 10}},
                  5,
                  10,
                  0,
                  "mixte (fournisseur 67 %, réseau local 33 %)"},
        CauseCase{"EchoesLostThenLookupsFailingIsMixed",
                  {{false, Outcome::Answered, Outcome::NotSent, 6},
                   {true, Outcome::Answered, Outcome::Answered, 6}},
                  0,
                  6,
                  6,
                  "mixte (fournisseur 50 %, DNS 50 %)"}),
    [](const auto& info) { return std::string(info.param.name); });

using OutageEvidenceTest = CollectorFixture;

// The box's habit, learnt while the line is up, decides what its silence during a cut proves.
struct BoxHabitCase {
  const char* name;
  std::vector<Outcome> whileUp;    // the box's outcomes, in turn, for 30 probes of the line up
  std::vector<Outcome> duringCut;  // the same for the 15 unanswered probes of the cut
  int localNetwork;
  int provider;
  std::string cause;
};

class BoxHabit : public CollectorFixture, public ::testing::WithParamInterface<BoxHabitCase> {};

TEST_P(BoxHabit, DecidesWhatItsSilenceProves) {
  const BoxHabitCase& c = GetParam();
  for (int i = 0; i < 30; ++i) {
    sideEchoes_.setGateway(c.whileUp[std::size_t(i) % c.whileUp.size()]);
    answered();
  }
  for (int i = 0; i < 15; ++i) {
    sideEchoes_.setGateway(c.duringCut[std::size_t(i) % c.duringCut.size()]);
    lost();
  }
  sideEchoes_.setGateway(Outcome::Answered);
  answered();
  collector_.stop();
  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::LocalNetwork), c.localNetwork);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::Provider), c.provider);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::NameService), 0);
  EXPECT_EQ(causeText(outage), c.cause);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxHabit,
    ::testing::Values(BoxHabitCase{"AnsweringBoxSilentIsTheLocalNetwork",
                                   {Outcome::Answered},
                                   {Outcome::Lost},
                                   15,
                                   0,
                                   "réseau local"},
                      BoxHabitCase{
                          "BoxDroppingAnEchoNowAndThenStillProves",
                          {Outcome::Answered, Outcome::Answered, Outcome::Answered,
                           Outcome::Answered, Outcome::Answered, Outcome::Answered,
                           Outcome::Answered, Outcome::Answered, Outcome::Answered, Outcome::Lost},
                          {Outcome::Lost},
                          15,
                          0,
                          "réseau local"},
                      BoxHabitCase{"BoxIgnoringEchoesProvesNothing",
                                   {Outcome::Lost},
                                   {Outcome::Lost},
                                   0,
                                   0,
                                   "indéterminée : la box ne répond pas aux échos"},
                      // A cut past a box that answers half its echoes: the answered half proves the
                      // provider's side, the silent half proves nothing, never the home network.
                      BoxHabitCase{"BoxDroppingHalfIsTheProviderWhereItAnswers",
                                   {Outcome::Answered, Outcome::Lost},
                                   {Outcome::Answered, Outcome::Lost},
                                   0,
                                   8,
                                   "fournisseur"},
                      // The program's own link down: no route, whatever the box's habit.
                      BoxHabitCase{"NoRouteIsTheLocalNetworkWhateverTheBox",
                                   {Outcome::Lost},
                                   {Outcome::NotSent},
                                   15,
                                   0,
                                   "réseau local"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the kernel says of this side of the line during a cut, behind a box that ignores echoes
// (learnt while the line is up) or on a route without a box at all.
struct HomeSideCase {
  const char* name;
  probe::SideEchoes::Route route;
  platform::HomeLinkFacts link;  // during the cut
  Outcome gatewayDuringCut;
  int localNetwork;
  std::string cause;
};

class HomeSideProof : public CollectorFixture,
                      public ::testing::WithParamInterface<HomeSideCase> {};

TEST_P(HomeSideProof, ProvesThisSideWhereTheBoxCannotFilterIt) {
  const HomeSideCase& c = GetParam();
  const platform::HomeLinkFacts workingLink{true, true, true, true, false};
  sideEchoes_.setHomeSide(c.route, workingLink);
  // The line up for half a minute: a box, if any, silent to its own echoes all along.
  sideEchoes_.setGateway(c.route == probe::SideEchoes::Route::ThroughGateway ? Outcome::Lost
                                                                             : Outcome::NotSent);
  for (int i = 0; i < 30; ++i) answered();
  sideEchoes_.setHomeSide(c.route, c.link);
  sideEchoes_.setGateway(c.gatewayDuringCut);
  for (int i = 0; i < 15; ++i) lost();
  sideEchoes_.setHomeSide(c.route, workingLink);
  answered();
  collector_.stop();
  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::LocalNetwork), c.localNetwork);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::Provider), 0);
  EXPECT_EQ(causeText(outage), c.cause);
}

using Route = probe::SideEchoes::Route;
INSTANTIATE_TEST_SUITE_P(
    Links, HomeSideProof,
    ::testing::Values(HomeSideCase{"IgnoringBoxWorkingLinkProvesNothing",
                                   Route::ThroughGateway,
                                   {true, true, true, true, false},
                                   Outcome::Lost,
                                   0,
                                   "indéterminée : la box ne répond pas aux échos"},
                      HomeSideCase{"IgnoringBoxOwnLinkWithoutCarrierIsTheLocalNetwork",
                                   Route::ThroughGateway,
                                   {true, true, false, true, false},
                                   Outcome::Lost,
                                   15,
                                   "réseau local"},
                      HomeSideCase{"IgnoringBoxOwnLinkDownIsTheLocalNetwork",
                                   Route::ThroughGateway,
                                   {true, false, false, true, false},
                                   Outcome::NotSent,
                                   15,
                                   "réseau local"},
                      HomeSideCase{"IgnoringBoxUnresolvedOnTheLinkIsTheLocalNetwork",
                                   Route::ThroughGateway,
                                   {true, true, true, true, true},
                                   Outcome::Lost,
                                   15,
                                   "réseau local"},
                      HomeSideCase{"RouteWithoutGatewayWorkingLinkIsUndetermined",
                                   Route::WithoutGateway,
                                   {true, true, true, true, false},
                                   Outcome::NotSent,
                                   0,
                                   "indéterminée : route sans passerelle, pas de box à interroger"},
                      // Watching the box itself, or a NAS: the target is on the local link.
                      HomeSideCase{"TargetOnTheLocalLinkIsTheLocalNetwork",
                                   Route::WithoutGateway,
                                   {true, true, true, true, false, true},
                                   Outcome::NotSent,
                                   15,
                                   "réseau local"},
                      HomeSideCase{"RouteWithoutGatewayWithoutCarrierIsTheLocalNetwork",
                                   Route::WithoutGateway,
                                   {true, true, false, true, false},
                                   Outcome::NotSent,
                                   15,
                                   "réseau local"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutageEvidenceTest, ProbesBoundTheRealCutAndTheDetectionsAreTheEventListsOwn) {
  answered();
  const UnixMs lastAnswered = answered();
  const UnixMs firstUnanswered = lost();
  const UnixMs detectedDown = wallNow();
  ASSERT_EQ(sink_.opened.size(), 0u) << "the probe is complete when the next one starts";
  UnixMs lastUnanswered = 0;
  for (int i = 0; i < 14; ++i) lastUnanswered = lost();
  ASSERT_EQ(sink_.opened.size(), 1u) << "stored as soon as it is known";
  EXPECT_EQ(sink_.opened[0].detectedDownAt, detectedDown);
  EXPECT_EQ(sink_.opened[0].lastAnsweredSentAt, lastAnswered);
  EXPECT_EQ(sink_.opened[0].firstUnansweredSentAt, firstUnanswered);

  const UnixMs firstAnswered = answered(20, 700);
  const UnixMs detectedUp = wallNow();
  answered();
  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.kind, OutageKind::Outage);
  EXPECT_EQ(outage.detectedDownAt, detectedDown);
  EXPECT_EQ(outage.detectedUpAt, detectedUp);
  EXPECT_EQ(outage.detectedLengthMs, state().OutageLengthMs);
  EXPECT_EQ(outage.detectedLengthMs, 14'700);
  EXPECT_EQ(outage.lastAnsweredSentAt, lastAnswered);
  EXPECT_EQ(outage.firstUnansweredSentAt, firstUnanswered);
  EXPECT_EQ(outage.lastUnansweredSentAt, lastUnanswered);
  EXPECT_EQ(outage.firstAnsweredSentAt, firstAnswered);
  EXPECT_EQ(outage.unansweredSeconds.total(), 15);
}

struct EdgeCase {
  const char* name;
  std::int64_t lengthMs;  // from the detection to the recovery, as the evaluator measures it
  OutageKind kind;
};

class OutageKindTest : public CollectorFixture, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(OutageKindTest, KindFollowsTheEvaluatorsVerdictAndKvzLog) {
  const EdgeCase& c = GetParam();
  answered();
  lost();
  std::int64_t elapsed = 0;
  while (c.lengthMs - elapsed > 1000) {
    lost();
    elapsed += 1000;
  }
  answered(20, c.lengthMs - elapsed);
  collector_.stop();

  ASSERT_EQ(sink_.closed.size(), 1u);
  EXPECT_EQ(sink_.closed[0].kind, c.kind);
  EXPECT_EQ(sink_.closed[0].detectedLengthMs, c.lengthMs);
  const bool recordedInLog = !logBytes().empty();
  EXPECT_EQ(recordedInLog, c.kind == OutageKind::Outage);
  EXPECT_EQ(state().TimeoutCount, c.kind == OutageKind::TimeOut ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, OutageKindTest,
    ::testing::Values(EdgeCase{"FourSecondCutIsATimeOut", 4'000, OutageKind::TimeOut},
                      // Whole seconds over ten count: 10.999 s is still a time-out.
                      EdgeCase{"JustUnderElevenSecondsIsATimeOut", 10'999, OutageKind::TimeOut},
                      EdgeCase{"ElevenSecondsIsAnOutage", 11'000, OutageKind::Outage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutageEvidenceTest, OutageGoingOnAtTheStopIsKeptWithItsKnownLength) {
  answered();
  lost();
  const UnixMs detectedDown = wallNow();
  UnixMs lastUnanswered = 0;
  for (int i = 0; i < 19; ++i) lastUnanswered = lost();
  clock_.advance(400);
  const UnixMs stoppedAt = wallNow();
  collector_.stop();

  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.kind, OutageKind::OngoingAtStop);
  EXPECT_FALSE(outage.detectedUpAt.has_value());
  EXPECT_FALSE(outage.firstAnsweredSentAt.has_value());
  EXPECT_EQ(outage.detectedLengthMs, stoppedAt - detectedDown);
  EXPECT_EQ(outage.lastUnansweredSentAt, lastUnanswered) << "the last probe, finished at the stop";
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::LocalNetwork) +
                outage.unansweredSeconds.of(OutageCause::Provider),
            20);
  EXPECT_EQ(sideEchoes_.finishes, 1);
  EXPECT_EQ(sink_.calls,
            (std::vector<std::string>{"started", "opened", "minute", "closed", "stopped"}));
  EXPECT_EQ(sink_.stops, std::vector<UnixMs>{stoppedAt});
  EXPECT_TRUE(logBytes().empty()) << "kvz.log has nothing for it";

  collector_.stop();
  EXPECT_EQ(sink_.calls.size(), 5u) << "a second stop does nothing";
}

TEST_F(OutageEvidenceTest, SessionStartingDownIsAnOutageFromItsFirstOutcome) {
  // The name service and the box down from the start: no address known yet.
  sideEchoes_.setGateway(Outcome::Lost);
  const UnixMs firstProbe = lookupFails();
  for (int i = 0; i < 11; ++i) lookupFails();
  sideEchoes_.setGateway(Outcome::Answered);
  const UnixMs firstAnswered = answered();
  collector_.stop();

  EXPECT_EQ(view_.eventLines.size(), 1) << "the first connection only, no \"Déconnexion\"";
  ASSERT_EQ(sink_.opened.size(), 1u);
  EXPECT_FALSE(sink_.opened[0].lastAnsweredSentAt.has_value());
  EXPECT_EQ(sink_.opened[0].detectedDownAt, firstProbe);
  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.kind, OutageKind::Outage);
  EXPECT_EQ(outage.detectedLengthMs, 12'000);
  EXPECT_EQ(outage.detectedLengthMs, state().OutageLengthMs);
  EXPECT_EQ(*outage.detectedUpAt - outage.detectedDownAt, outage.detectedLengthMs);
  EXPECT_FALSE(outage.lastAnsweredSentAt.has_value());
  EXPECT_EQ(outage.firstUnansweredSentAt, firstProbe);
  EXPECT_EQ(outage.firstAnsweredSentAt, firstAnswered);
  EXPECT_EQ(outage.unansweredSeconds.of(OutageCause::LocalNetwork), 12);
  EXPECT_EQ(state().DisconnectionCount, 1);
}

TEST_F(OutageEvidenceTest, SideEchoesGoWhereTheTargetsEchoGoesOrToItsLastAddress) {
  lookupFails();
  answered();
  lookupFails();
  answered();
  collector_.stop();
  ASSERT_EQ(sideEchoes_.rounds.size(), 4u);
  // Before any address: the default route's box, nothing else.
  EXPECT_EQ(sideEchoes_.rounds[0].routeTo, "");
  EXPECT_EQ(sideEchoes_.rounds[0].lastAddress, "");
  EXPECT_EQ(sideEchoes_.rounds[1].routeTo, kAddress);
  EXPECT_EQ(sideEchoes_.rounds[1].lastAddress, "") << "the target's own echo goes there";
  EXPECT_EQ(sideEchoes_.rounds[2].routeTo, kAddress);
  EXPECT_EQ(sideEchoes_.rounds[2].lastAddress, kAddress);
  EXPECT_EQ(sideEchoes_.rounds[3].lastAddress, "");
  EXPECT_EQ(sideEchoes_.finishes, 1);
}

// Another target whose name does not resolve: the previous target's address says nothing of
// its name service, so no echo goes there. With no address ever known and the box answering,
// what fails is the name, not the provider's line.
TEST_F(OutageEvidenceTest, AnotherTargetForgetsThePreviousTargetsAddress) {
  answered();
  evaluator_.targetChanged();
  sideEchoes_.setLastAddress(Outcome::Answered);
  for (int i = 0; i < 12; ++i) lookupFails();
  answered();
  collector_.stop();
  for (std::size_t i = 2; i < sideEchoes_.rounds.size(); ++i) {
    EXPECT_EQ(sideEchoes_.rounds[i].lastAddress, "") << "round " << i;
    EXPECT_EQ(sideEchoes_.rounds[i].routeTo, i + 1 == sideEchoes_.rounds.size() ? kAddress : "")
        << "round " << i;
  }
  ASSERT_EQ(sink_.closed.size(), 1u);
  EXPECT_EQ(sink_.closed[0].unansweredSeconds.of(OutageCause::NameService), 12);
  EXPECT_EQ(sink_.closed[0].unansweredSeconds.of(OutageCause::Provider), 0);
}

// The name server answers again: the last failed lookup is judged at the tick and the tick's
// own probe follows within milliseconds, before the failed probe's echoes beside are decided.
// Each probe still gets its own round's outcome when they are: the failed lookup's second is
// the name service's (its last address answered), and the next probe's round, without a last
// address, is not taken for it.
TEST_F(OutageEvidenceTest, RoundsDecidedLateStillCompleteTheirOwnProbes) {
  answered();
  for (int i = 0; i < 11; ++i) lookupFails();
  sideEchoes_.holdRounds(true);  // the replies to these rounds are still on their way
  lookupFails();
  answered(20, 3);
  sideEchoes_.holdRounds(false);
  answered();
  collector_.stop();
  ASSERT_EQ(sink_.closed.size(), 1u);
  EXPECT_EQ(sink_.closed[0].unansweredSeconds.of(OutageCause::NameService), 12);
  EXPECT_EQ(sink_.closed[0].unansweredSeconds.of(OutageCause::Provider), 0);
  EXPECT_EQ(sink_.minutes.empty(), false);
}

TEST_F(OutageEvidenceTest, EachProbeGetsTheBoxEchoSentWithIt) {
  answered();
  sideEchoes_.setGateway(Outcome::Lost);
  answered();
  sideEchoes_.setGateway(Outcome::NotSent);
  answered();
  sideEchoes_.setGateway(Outcome::Answered);
  answered();
  collector_.stop();
  ASSERT_EQ(sink_.minutes.size(), 1u);
  EXPECT_EQ(sink_.minutes[0].echoesSent, 4) << "the last probe is finished at the stop";
  EXPECT_EQ(sink_.minutes[0].gatewaySent, 3);
  EXPECT_EQ(sink_.minutes[0].gatewayLost, 1);
}

TEST_F(OutageEvidenceTest, SleepLeavesNoMinutesAndAnOutageAcrossItKeepsItsProbeBounds) {
  // 07:56:34 at the fixture's start.
  answered();
  const UnixMs lastAnswered = answered();
  const UnixMs firstUnanswered = lost();
  // Asleep for an hour: the wall clock moves on, the monotonic count stands still.
  clock_.setWallMs(clock_.wallMs() + 3'600'000);
  for (int i = 0; i < 3; ++i) lost();
  const UnixMs firstAnswered = answered();
  collector_.stop();

  ASSERT_EQ(sink_.minutes.size(), 2u) << "the minute before the sleep and the one after";
  EXPECT_EQ(sink_.minutes[1].minuteStart - sink_.minutes[0].minuteStart, 3'600'000);
  ASSERT_EQ(sink_.closed.size(), 1u);
  const OutageRecord& outage = sink_.closed[0];
  EXPECT_EQ(outage.kind, OutageKind::TimeOut) << "the evaluator measures time awake";
  EXPECT_EQ(outage.detectedLengthMs, 4'000);
  EXPECT_EQ(outage.lastAnsweredSentAt, lastAnswered);
  EXPECT_EQ(outage.firstUnansweredSentAt, firstUnanswered);
  EXPECT_EQ(outage.firstAnsweredSentAt, firstAnswered);
}

TEST_F(OutageEvidenceTest, ProbesBeforeTheStartAndAfterTheStopAreNotRecorded) {
  collector_.stop();
  const std::size_t calls = sink_.calls.size();
  answered();
  lost();
  answered();
  EXPECT_EQ(sink_.calls.size(), calls);
  EXPECT_EQ(sideEchoes_.rounds.size(), 0u) << "no echoes beside once stopped";
}

}  // namespace
}  // namespace kvz::evidence
