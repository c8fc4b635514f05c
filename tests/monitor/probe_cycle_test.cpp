#include "monitor/probe_cycle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/echo_observer.h"
#include "monitor/event_log_file.h"
#include "monitor/in_out_error.h"
#include "monitor/outage_listener.h"
#include "monitor/outcome_evaluator.h"
#include "monitor/status_texts.h"
#include "probe/ping.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "tests/support/recording_monitor_view.h"

namespace kvz::monitor {
namespace {

using testing::FakeClock;
using testing::FakeProbePlatform;
using testing::RecordingMonitorView;
using testing::ScopedLocale;
using testing::TemporaryWorkingDirectory;

const QString kHostUnreachable0 = kHostUnreachable + QStringLiteral("0");

// The probe cycle with a real ping component on the fake probe platform; the test plays the
// message loop: tick() is a timer tick, idle() the loop running between ticks.
class ProbeCycleTest : public ::testing::Test {
 protected:
  ProbeCycleTest() { log_.createIfMissing(); }

  void useTarget(const QString& target) { cycle_->setPingTarget(target); }
  // Outage records in kvz.log (the fixture writes no start line).
  int logRecordCount() const {
    std::ifstream file("kvz.log", std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) ++lines;
    return lines;
  }
  void tick() { cycle_->tick(); }
  void idle() { QCoreApplication::processEvents(); }
  // A tick, the loop running after it, and the rest of the second.
  void aSecond() {
    tick();
    idle();
    clock_.advance(1000);
  }

  ScopedLocale locale_{"fr_FR.UTF-8"};
  TemporaryWorkingDirectory directory_;
  FakeClock clock_;
  FakeProbePlatform probePlatform_;
  std::unique_ptr<probe::TPing> ping_ =
      std::make_unique<probe::TPing>(nullptr, probePlatform_.platform());
  RecordingMonitorView view_;
  EventLogFile log_{clock_};
  OutcomeEvaluator evaluator_{view_, log_, clock_};
  std::unique_ptr<ProbeCycle> cycle_ = std::make_unique<ProbeCycle>(
      *ping_, view_, evaluator_, [] { QCoreApplication::processEvents(); },
      QStringLiteral("192.168.1.1"));
};

TEST_F(ProbeCycleTest, BindsTheLookupAnswerAndTheEchoOutcome) {
  EXPECT_TRUE(bool(ping_->OnDnsLookupDone));
  EXPECT_TRUE(bool(ping_->OnEchoReply));
  EXPECT_EQ(cycle_->PingTarget().toStdString(), "192.168.1.1");
  cycle_.reset();
  EXPECT_FALSE(bool(ping_->OnDnsLookupDone));
  EXPECT_FALSE(bool(ping_->OnEchoReply));
}

TEST_F(ProbeCycleTest, ActivityBarStepsFromZeroToFiveAndStartsAgain) {
  for (int i = 0; i < 14; ++i) tick();
  EXPECT_EQ(view_.activityPositions, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1}));
}

TEST_F(ProbeCycleTest, DottedTargetIsAnsweredAndEvaluatedWithinTheTick) {
  probePlatform_.setDefaultReply(23);
  tick();
  EXPECT_EQ(probePlatform_.echoesSent(), 1);
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "192.168.1.1");
  // Red at first (no lookup yet), then the lookup's text, then the outcome.
  EXPECT_EQ(view_.statusTexts, QStringList({kHostUnreachable, kHostUnreachable0, "23,00"}));
  EXPECT_EQ(view_.colours,
            (std::vector<StatusColour>{StatusColour::NotConnected, StatusColour::Connected}));
  ASSERT_EQ(view_.eventLines.size(), 1);
  EXPECT_TRUE(view_.eventLines[0].startsWith("Etat connecté "));

  // The dotted lookup has answered, so the next tick shows no red.
  view_.clearHistory();
  tick();
  EXPECT_EQ(view_.statusTexts, QStringList({kHostUnreachable0, "23,00"}));
  EXPECT_EQ(view_.colours, std::vector<StatusColour>{StatusColour::Connected});
  EXPECT_EQ(probePlatform_.echoesSent(), 2);
}

TEST_F(ProbeCycleTest, LostEchoIsEvaluatedAsNoReply) {
  probePlatform_.queueReply(20);
  probePlatform_.queueNoReply();
  tick();
  tick();
  EXPECT_EQ(view_.statusText, kServerUnreachable);
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
  EXPECT_EQ(view_.beeps, 1);
  ASSERT_EQ(view_.eventLines.size(), 2);
  EXPECT_TRUE(view_.eventLines[1].startsWith("Déconnexion "));
}

TEST_F(ProbeCycleTest, NameAnsweredBetweenTicksIsEchoedAtOnce) {
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  EXPECT_EQ(probePlatform_.echoesSent(), 0) << "a name answers later, through the event loop";
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
  idle();
  EXPECT_EQ(probePlatform_.echoesSent(), 1);
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "10.1.2.3");
  EXPECT_EQ(view_.statusText.toStdString(), "20,00");
  EXPECT_EQ(view_.colour, StatusColour::Connected);

  view_.clearHistory();
  tick();
  EXPECT_TRUE(view_.colours.empty()) << "the lookup answered: no red at this tick";
}

TEST_F(ProbeCycleTest, NameAnsweredLateIsEchoedInsideTheNextTick) {
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setAnswerImmediately(false);
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  probePlatform_.releaseLookups();
  view_.clearHistory();
  tick();  // its pending messages carry the answer
  EXPECT_EQ(probePlatform_.echoesSent(), 1);
  EXPECT_EQ(view_.statusTexts, QStringList({kHostUnreachable0, "20,00"}));
  EXPECT_EQ(view_.colours, std::vector<StatusColour>{StatusColour::Connected});
  EXPECT_EQ(probePlatform_.lookupsStarted(), 2);
}

// Hears the lookup failures the cycle passes on through the evaluator.
class LookupFailureListener final : public OutageListener {
 public:
  void lookupFailed(std::uint16_t code) override { codes.push_back(code); }
  std::vector<std::uint16_t> codes;
};

// A name server that never answers a name not known yet: red from the start (display only),
// the lookup left to run, and judged failed once silent for the whole bound, never echoed.
TEST_F(ProbeCycleTest, LookupOfANewNameSilentForTheWholeBoundIsJudgedFailed) {
  probePlatform_.setHostAddress("slow.kvz.test", "10.1.2.4");
  probePlatform_.setAnswerImmediately(false);
  useTarget(QStringLiteral("slow.kvz.test"));
  tick();
  idle();
  for (std::uint64_t i = 1; i < ProbeCycle::kNameServiceSilenceTicks; ++i) {
    view_.clearHistory();
    tick();
    idle();
    EXPECT_EQ(view_.colours, std::vector<StatusColour>({StatusColour::NotConnected})) << i;
    EXPECT_EQ(evaluator_.state().FirstRun, 1) << "nothing judged while the lookup may answer";
  }
  EXPECT_EQ(probePlatform_.lookupsStarted(), 1) << "asked once, not cancelled at every tick";
  tick();
  idle();
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
  EXPECT_EQ(probePlatform_.lookupsStarted(), 2) << "the silent lookup is replaced";
  EXPECT_EQ(evaluator_.state().FirstRun, 0);
  EXPECT_EQ(evaluator_.state().Connected, 0);
  EXPECT_EQ(view_.beeps, 0);
}

// Answers of a name server slower than the tick: each second's echo goes to the last address
// while the lookup runs on, and its late answer serves the next second. The line is never lost,
// and there is one echo a second.
struct SlowAnswerCase {
  const char* name;
  int ticksLate;  // ticks that go by before each answer is released
};

class SlowNameServer : public ProbeCycleTest,
                       public ::testing::WithParamInterface<SlowAnswerCase> {};

TEST_P(SlowNameServer, NeverLosesTheLine) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  aSecond();
  ASSERT_EQ(view_.eventLines.size(), 1);
  probePlatform_.setAnswerImmediately(false);
  const int echoesBefore = probePlatform_.echoesSent();
  for (int second = 0; second < 30; ++second) {
    tick();
    if (probePlatform_.heldLookups() > 0 && second % (GetParam().ticksLate + 1) == 0)
      probePlatform_.releaseLookups();
    idle();
    clock_.advance(1000);
    EXPECT_EQ(view_.colour, StatusColour::Connected) << "second " << second;
  }
  EXPECT_EQ(view_.eventLines.size(), 1) << view_.eventLines.join('\n').toStdString();
  EXPECT_TRUE(listener.codes.empty());
  EXPECT_GE(probePlatform_.echoesSent() - echoesBefore, 29);
  EXPECT_LE(probePlatform_.echoesSent() - echoesBefore, 31);
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "10.1.2.3");
  evaluator_.removeListener(listener);
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowNameServer,
                         ::testing::Values(SlowAnswerCase{"OneTickLate", 1},
                                           SlowAnswerCase{"TwoTicksLate", 2},
                                           SlowAnswerCase{"ThreeTicksLate", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The name server falls silent while the line is up (a box whose resolver hangs): the last
// address still answers for the silence's bound, then the name service is judged failed; the
// cut is found then, and counted and recorded once.
TEST_F(ProbeCycleTest, SilentNameServerIsAnOutageFoundAndRecordedOnce) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  for (int i = 0; i < 3; ++i) aSecond();
  ASSERT_EQ(view_.eventLines.size(), 1);

  probePlatform_.setAnswerImmediately(false);
  for (int i = 0; i < 18; ++i) aSecond();
  ASSERT_EQ(view_.eventLines.size(), 2);
  EXPECT_TRUE(view_.eventLines[1].startsWith("Déconnexion "));
  const auto silence = int(ProbeCycle::kNameServiceSilenceTicks);
  EXPECT_EQ(listener.codes, std::vector<std::uint16_t>(18 - silence, 11002));

  probePlatform_.setAnswerImmediately(true);
  probePlatform_.releaseLookups();
  aSecond();
  ASSERT_EQ(view_.eventLines.size(), 3);
  EXPECT_TRUE(view_.eventLines[2].endsWith("(00:00:" + QString::number(18 - silence) +
                                           ") Problème internet ?"))
      << view_.eventLines[2].toStdString();
  EXPECT_EQ(evaluator_.state().DisconnectionCount, 1);
  EXPECT_EQ(logRecordCount(), 1);
  evaluator_.removeListener(listener);
}

// A cut of the line that also silences the name service: the echoes to the last address show
// the cut, and the lookup's failure is never held against the name service, before or after.
TEST_F(ProbeCycleTest, LookupFailingDuringACutIsNotTheNameServicesFault) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  for (int i = 0; i < 3; ++i) aSecond();
  probePlatform_.setDefaultNoReply();
  probePlatform_.setAnswerImmediately(false);
  for (int i = 0; i < 15; ++i) aSecond();
  probePlatform_.setHostError("line.kvz.test", 11002);
  probePlatform_.releaseLookups();  // the resolver's own time-out
  for (int i = 0; i < 3; ++i) aSecond();
  EXPECT_TRUE(listener.codes.empty());
  EXPECT_EQ(view_.statusText, kServerUnreachable);
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "10.1.2.3");

  probePlatform_.setDefaultReply(20);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setAnswerImmediately(true);
  probePlatform_.releaseLookups();
  aSecond();
  aSecond();
  ASSERT_EQ(view_.eventLines.size(), 3);
  EXPECT_TRUE(view_.eventLines[2].startsWith("Reconnexion "));
  EXPECT_TRUE(listener.codes.empty());
  evaluator_.removeListener(listener);
}

// Cuts of the line that silence the name service with it, starting at each phase of the probe
// and lasting a time-out or an outage: the lookups failing meanwhile are never the name
// service's (they are never judged, so no second can be put down to the DNS), the last address
// is echoed through the cut, and the line comes back as soon as the cut ends.
enum class CutPhase { BeforeTheTick, WhileTheLookupIsOut, AfterTheEcho };

struct PhaseCase {
  const char* name;
  CutPhase phase;
  int seconds;
};

class CutAtAPhase : public ProbeCycleTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(CutAtAPhase, NeverBlamesTheNameService) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  for (int i = 0; i < 3; ++i) aSecond();
  const auto cut = [&] {
    probePlatform_.setDefaultNoReply();
    probePlatform_.setAnswerImmediately(false);
  };
  switch (GetParam().phase) {
    case CutPhase::BeforeTheTick:
      cut();
      aSecond();
      break;
    case CutPhase::WhileTheLookupIsOut:
      probePlatform_.setAnswerImmediately(false);
      tick();
      cut();
      idle();
      clock_.advance(1000);
      break;
    case CutPhase::AfterTheEcho:
      tick();
      idle();
      cut();
      clock_.advance(1000);
      break;
  }
  for (int i = 1; i < GetParam().seconds; ++i) aSecond();
  // The resolver gives up on the lookups sent during the cut just as the line comes back.
  probePlatform_.setHostError("line.kvz.test", 11002);
  probePlatform_.releaseLookups();
  probePlatform_.setDefaultReply(20);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setAnswerImmediately(true);
  for (int i = 0; i < 3; ++i) aSecond();
  EXPECT_TRUE(listener.codes.empty()) << listener.codes.size() << " lookups judged failed";
  ASSERT_EQ(view_.eventLines.size(), 3) << view_.eventLines.join('\n').toStdString();
  EXPECT_TRUE(view_.eventLines[1].startsWith("Déconnexion "));
  EXPECT_TRUE(view_.eventLines[2].startsWith("Reconnexion "));
  EXPECT_EQ(view_.colour, StatusColour::Connected);
  evaluator_.removeListener(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CutAtAPhase,
    ::testing::Values(PhaseCase{"BeforeTheTick4s", CutPhase::BeforeTheTick, 4},
                      PhaseCase{"BeforeTheTick15s", CutPhase::BeforeTheTick, 15},
                      PhaseCase{"WhileTheLookupIsOut4s", CutPhase::WhileTheLookupIsOut, 4},
                      PhaseCase{"WhileTheLookupIsOut15s", CutPhase::WhileTheLookupIsOut, 15},
                      PhaseCase{"AfterTheEcho4s", CutPhase::AfterTheEcho, 4},
                      PhaseCase{"AfterTheEcho15s", CutPhase::AfterTheEcho, 15}),
    [](const auto& info) { return std::string(info.param.name); });

// A host on the local network answers in a fraction of a millisecond; this machine's own
// address proves nothing.
struct FastReplyCase {
  const char* name;
  const char* target;
  bool connected;
};

class FastReply : public ProbeCycleTest, public ::testing::WithParamInterface<FastReplyCase> {};

TEST_P(FastReply, IsJudgedByWhoAnswered) {
  probePlatform_.setDefaultReply(0);
  useTarget(QString::fromLatin1(GetParam().target));
  for (int i = 0; i < 5; ++i) aSecond();
  EXPECT_EQ(evaluator_.state().Connected, GetParam().connected ? 1 : 0);
  EXPECT_EQ(view_.statusText, GetParam().connected ? QStringLiteral("0,00") : kHostUnreachable);
  EXPECT_EQ(view_.eventLines.size(), GetParam().connected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FastReply,
                         ::testing::Values(FastReplyCase{"BoxOnEthernet", "192.168.1.254", true},
                                           FastReplyCase{"Loopback", "127.0.0.1", false},
                                           FastReplyCase{"LoopbackNetwork", "127.8.9.10", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed lookup is an outcome: whatever the name service answered (or failed to), the line is
// judged not connected, red, without a beep and without an echo, its code shown first.
struct FailedLookupCase {
  const char* name;
  std::uint16_t error;
};

class FailedLookup : public ProbeCycleTest,
                     public ::testing::WithParamInterface<FailedLookupCase> {};

TEST_P(FailedLookup, IsJudgedNotConnectedWithoutAnEcho) {
  probePlatform_.setHostError("nowhere.kvz.test", GetParam().error);
  useTarget(QStringLiteral("nowhere.kvz.test"));
  tick();
  idle();
  EXPECT_EQ(view_.statusTexts,
            QStringList({kHostUnreachable, kHostUnreachable + QString::number(GetParam().error),
                         kHostUnreachable}));
  EXPECT_EQ(view_.colours,
            (std::vector<StatusColour>{StatusColour::NotConnected, StatusColour::NotConnected}));
  EXPECT_EQ(view_.beeps, 0);
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
  EXPECT_EQ(probePlatform_.blockingLookups(), 0) << "no lookup of an empty name either";
  EXPECT_EQ(evaluator_.state().Connected, 0);
  EXPECT_EQ(evaluator_.state().FirstRun, 0) << "a first failure makes the first recovery count";
  EXPECT_TRUE(view_.eventLines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedLookup,
                         ::testing::Values(FailedLookupCase{"ServerFailureOrNoAnswer", 11002},
                                           FailedLookupCase{"Refused", 11003},
                                           FailedLookupCase{"AnswerTooLargeForTheBuffer", 10055}),
                         [](const auto& info) { return std::string(info.param.name); });

// Targets that can never be watched: the reason shown in red at every tick and said once, no
// echo, nothing judged, so nothing counted or recorded against the line. A name that no longer
// exists once it had an address is the name service failing, judged as such.
struct UnwatchableCase {
  const char* name;
  const char* target;
  std::uint16_t lookupError;  // for a name; 0 for a target refused before any lookup
  const char* reason;
};

class UnwatchableTarget : public ProbeCycleTest,
                          public ::testing::WithParamInterface<UnwatchableCase> {};

TEST_P(UnwatchableTarget, IsSaidOnceAndNeverJudged) {
  QStringList reports;
  cycle_->setProblemReport([&](const QString& problem) { reports.push_back(problem); });
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  const UnwatchableCase& row = GetParam();
  if (row.lookupError != 0) probePlatform_.setHostError(row.target, row.lookupError);
  useTarget(QString::fromUtf8(row.target));
  for (int i = 0; i < 15; ++i) aSecond();
  EXPECT_EQ(reports, QStringList{QString::fromUtf8(row.reason)});
  EXPECT_EQ(view_.statusText, QString::fromUtf8(row.reason));
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
  EXPECT_TRUE(listener.codes.empty());
  EXPECT_EQ(evaluator_.state().FirstRun, 1) << "nothing judged";
  EXPECT_TRUE(view_.eventLines.isEmpty());
  EXPECT_EQ(logRecordCount(), 0);
  EXPECT_EQ(probePlatform_.lookupsStarted(), row.lookupError != 0 ? 15 : 0);

  // Another target is watched as usual, and its own problem would be said again.
  useTarget(QStringLiteral("192.168.1.254"));
  aSecond();
  EXPECT_EQ(view_.colour, StatusColour::Connected);
  evaluator_.removeListener(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UnwatchableTarget,
    ::testing::Values(
        UnwatchableCase{"Ipv6", "fd00::9", 0,
                        "« fd00::9 » est une adresse IPv6 : les échos sont envoyés en IPv4 "
                        "seulement"},
        UnwatchableCase{"PrefixLength", "10.0.0.2/24", 0,
                        "« 10.0.0.2/24 » n'est ni une adresse IPv4 ni un nom d'hôte"},
        UnwatchableCase{"NameDoesNotExist", "wwww.kvz.test", 11001,
                        "« wwww.kvz.test » n'existe pas (le serveur de noms répond NXDOMAIN) : "
                        "cette cible ne peut pas être surveillée"},
        UnwatchableCase{"OnlyAnIpv6Address", "v6.kvz.test", 11004,
                        "« v6.kvz.test » n'a pas d'adresse IPv4 (les échos sont envoyés en IPv4 "
                        "seulement) : cette cible ne peut pas être surveillée"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeCycleTest, NameThatStopsExistingAfterAnAddressIsTheNameServiceFailing) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  aSecond();
  probePlatform_.setHostError("line.kvz.test", 11001);  // a captive portal's resolver
  aSecond();
  EXPECT_EQ(listener.codes, std::vector<std::uint16_t>{11001});
  EXPECT_EQ(evaluator_.state().Connected, 0);
  evaluator_.removeListener(listener);
}

// A 15-second cut of a named target whose name service fails with the line: one loss, one
// internet problem, counted once and recorded once with the cut's length.
TEST_F(ProbeCycleTest, CutThatTakesTheNameServiceDownIsSeenCountedAndRecorded) {
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  for (int i = 0; i < 3; ++i) aSecond();
  ASSERT_EQ(view_.eventLines.size(), 1);
  EXPECT_TRUE(view_.eventLines[0].startsWith("Etat connecté "));

  probePlatform_.setHostError("line.kvz.test", 11002);
  for (int i = 0; i < 15; ++i) aSecond();
  ASSERT_EQ(view_.eventLines.size(), 2);
  EXPECT_TRUE(view_.eventLines[1].startsWith("Déconnexion "));
  EXPECT_EQ(view_.beeps, 0);

  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  aSecond();
  ASSERT_EQ(view_.eventLines.size(), 3);
  EXPECT_TRUE(view_.eventLines[2].endsWith("(00:00:15) Problème internet ?"))
      << view_.eventLines[2].toStdString();
  EXPECT_EQ(evaluator_.state().DisconnectionCount, 1);
  EXPECT_EQ(evaluator_.state().DailyCount, 1);
  EXPECT_EQ(evaluator_.state().SessionCount, 1);
  EXPECT_EQ(logRecordCount(), 1);
}

// Started while the line (and so the name service) is down: the first outcome is a failure,
// and the first recovery is a reconnection measured from it.
TEST_F(ProbeCycleTest, StartedWithTheNameServiceDownTheFirstRecoveryIsAReconnection) {
  probePlatform_.setHostError("line.kvz.test", 11002);
  useTarget(QStringLiteral("line.kvz.test"));
  for (int i = 0; i < 12; ++i) aSecond();
  EXPECT_TRUE(view_.eventLines.isEmpty());
  EXPECT_EQ(view_.statusText, kHostUnreachable);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  tick();
  idle();
  ASSERT_EQ(view_.eventLines.size(), 1);
  EXPECT_TRUE(view_.eventLines[0].startsWith("Reconnexion "));
  EXPECT_TRUE(view_.eventLines[0].endsWith("(00:00:12) Problème internet ?"))
      << view_.eventLines[0].toStdString();
  EXPECT_EQ(evaluator_.state().DisconnectionCount, 1);
  EXPECT_EQ(logRecordCount(), 1);
}

TEST_F(ProbeCycleTest, TargetChangeTakesEffectAtTheNextTick) {
  tick();
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "192.168.1.1");
  useTarget(QStringLiteral("10.9.8.7"));
  tick();
  EXPECT_EQ(probePlatform_.lastEchoDestination(), "10.9.8.7");
}

TEST_F(ProbeCycleTest, RefusedLookupLeavesTheTickAndTheNextTickTriesAgain) {
  probePlatform_.failLookupStart(10055);
  useTarget(QStringLiteral("line.kvz.test"));
  try {
    tick();
    FAIL() << "the refusal should leave the tick";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "line.kvz.test: can't start DNS lookup, error #10055");
  }
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
  EXPECT_THROW(tick(), std::runtime_error);
  EXPECT_EQ(view_.activityPositions, (std::vector<int>{0, 1}));
}

TEST_F(ProbeCycleTest, ErrorWhilePendingMessagesRunSkipsTheRestOfTheTick) {
  int pendingRuns = 0;
  ProbeCycle failing(
      *ping_, view_, evaluator_,
      [&] {
        ++pendingRuns;
        throw InOutError(5);
      },
      QStringLiteral("192.168.1.1"));
  EXPECT_THROW(failing.tick(), InOutError);
  EXPECT_EQ(pendingRuns, 1);
  EXPECT_EQ(view_.activityPositions, std::vector<int>{0});
  EXPECT_TRUE(view_.colours.empty()) << "no red status";
  EXPECT_EQ(probePlatform_.lookupsStarted(), 0) << "no lookup";
}

TEST_F(ProbeCycleTest, FailedRecordWriteInsideAnAnswerLeavesTheTickOnce) {
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("line.kvz.test"));
  probePlatform_.queueReply(20);
  for (int i = 0; i < 14; ++i) probePlatform_.queueNoReply();
  // Each answer is delivered inside the following tick: echoes 1 (reply) to 15 (no reply).
  for (int i = 0; i < 16; ++i) {
    tick();
    clock_.advance(1000);
  }
  ASSERT_EQ(view_.eventLines.size(), 2);
  // A directory in the log's place refuses the record (a deleted file would be made again).
  std::filesystem::remove("kvz.log");
  std::filesystem::create_directory("kvz.log");
  // The answer posted by the last tick is delivered inside the next one, whose echo ends the
  // outage; the record cannot be written and the error leaves that tick before its lookup.
  const int lookups = probePlatform_.lookupsStarted();
  EXPECT_THROW(tick(), InOutError);
  EXPECT_EQ(probePlatform_.lookupsStarted(), lookups);
  EXPECT_EQ(evaluator_.state().DisconnectionCount, 1);
  clock_.advance(1000);
  EXPECT_NO_THROW(tick());
  idle();
  EXPECT_NO_THROW(tick());
  EXPECT_EQ(evaluator_.state().DisconnectionCount, 1);
  EXPECT_EQ(view_.eventLines.size(), 3);
}

TEST_F(ProbeCycleTest, TickDeliveredWhilePendingMessagesRunNestsInsideTheTick) {
  int depth = 0;
  ProbeCycle* nested = nullptr;
  ProbeCycle cycle(
      *ping_, view_, evaluator_,
      [&] {
        QCoreApplication::processEvents();
        if (depth++ == 0) nested->tick();
      },
      QStringLiteral("192.168.1.1"));
  nested = &cycle;
  cycle.tick();
  EXPECT_EQ(view_.activityPositions, (std::vector<int>{0, 1}));
  EXPECT_EQ(probePlatform_.echoesSent(), 2);
}

TEST_F(ProbeCycleTest, FailedLookupsReachTheListenersWithTheirCode) {
  LookupFailureListener listener;
  evaluator_.addListener(listener);
  probePlatform_.setHostError("failing.kvz.test", 11003);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  useTarget(QStringLiteral("failing.kvz.test"));
  tick();
  idle();
  tick();
  idle();
  EXPECT_EQ(listener.codes, (std::vector<std::uint16_t>{11003, 11003}));
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  idle();
  useTarget(QStringLiteral("192.168.1.1"));
  tick();
  EXPECT_EQ(listener.codes.size(), 2u) << "a lookup that succeeds is no failure";
  evaluator_.removeListener(listener);
}

// Hears, in order, each echo about to leave (with the number of echoes the platform had sent by
// then) and each judged outcome.
class EchoSendingListener final : public OutageListener {
 public:
  explicit EchoSendingListener(const FakeProbePlatform& platform) : platform_(platform) {}
  void echoSending(const std::string& address) override {
    calls.push_back("sending " + address + " after " + std::to_string(platform_.echoesSent()));
  }
  void echoJudged(bool connected, std::uint32_t) override {
    calls.push_back(connected ? "judged up" : "judged down");
  }
  std::vector<std::string> calls;

 private:
  const FakeProbePlatform& platform_;
};

TEST_F(ProbeCycleTest, ListenersHearOfEachEchoJustBeforeItLeavesAndOfNoneForAFailedLookup) {
  EchoSendingListener listener(probePlatform_);
  evaluator_.addListener(listener);
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setHostError("failing.kvz.test", 11002);
  probePlatform_.queueReply(20);
  probePlatform_.queueNoReply();
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  idle();
  tick();
  idle();
  useTarget(QStringLiteral("failing.kvz.test"));
  tick();
  idle();
  EXPECT_EQ(listener.calls,
            (std::vector<std::string>{"sending 10.1.2.3 after 0", "judged up",
                                      "sending 10.1.2.3 after 1", "judged down", "judged down"}));
  evaluator_.removeListener(listener);
}

TEST_F(ProbeCycleTest, CancelledLookupAfterShutDownDoesNothing) {
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setAnswerImmediately(false);
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  view_.clearHistory();

  cycle_->shutDown();
  ping_->CancelLookup();  // raises 10004
  EXPECT_TRUE(view_.statusTexts.isEmpty());
  EXPECT_TRUE(view_.colours.empty());
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
  tick();
  EXPECT_TRUE(view_.activityPositions.empty()) << "ticks after shut-down do nothing";
  EXPECT_EQ(probePlatform_.lookupsStarted(), 1);
}

TEST_F(ProbeCycleTest, CancelledLookupWhileRunningShowsItsCodeAndIsNoOutcome) {
  probePlatform_.setAnswerImmediately(false);
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  view_.clearHistory();
  ping_->CancelLookup();
  EXPECT_EQ(view_.statusTexts, QStringList({kHostUnreachable + QStringLiteral("10004")}));
  EXPECT_TRUE(view_.colours.empty());
  EXPECT_EQ(evaluator_.state().FirstRun, 1) << "a cancel says nothing about the line";
}

TEST_F(ProbeCycleTest, ComponentDestroyedAfterTheCycleWithALookupPendingReachesNothing) {
  probePlatform_.setAnswerImmediately(false);
  useTarget(QStringLiteral("line.kvz.test"));
  tick();
  view_.clearHistory();
  cycle_->shutDown();
  cycle_.reset();  // the window's own members go first
  ping_.reset();   // then the components it owns, which cancel the pending lookup
  EXPECT_TRUE(view_.statusTexts.isEmpty());
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
}

// Hears both what the evaluation finds and what the cycle tells of each echo, in one list.
struct EchoAndOutcomeRecorder : OutageListener, EchoObserver {
  void echoSending(const std::string&) override { calls.push_back("sending"); }
  void echoJudged(bool connected, std::uint32_t) override {
    calls.push_back(connected ? "judged up" : "judged down");
  }
  void echoSent() override { calls.push_back("sent"); }
  void echoAnswered(double roundTripSeconds) override {
    calls.push_back("answered " + std::to_string(std::lround(roundTripSeconds * 1000)) + " ms");
  }
  void stepEnded() override { calls.push_back("step ended"); }
  std::vector<std::string> calls;
};

TEST_F(ProbeCycleTest, EchoObserversHearEachRequestAndReplyAndTheEndOfEachStep) {
  EchoAndOutcomeRecorder recorder;
  evaluator_.addListener(recorder);
  cycle_->addEchoObserver(recorder);
  cycle_->setAnswerRunner([&recorder](const std::function<void()>& answer) {
    recorder.calls.push_back("answer runs");
    answer();
  });
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.queueReply(20);
  probePlatform_.queueNoReply();
  useTarget(QStringLiteral("line.kvz.test"));
  for (int second = 0; second < 2; ++second) {
    tick();
    idle();
  }
  // The reply is told before its outcome is judged; a step ends only once its outcome is.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"step ended", "answer runs", "sending", "sent",
                                      "answered 20 ms", "judged up", "step ended", "step ended",
                                      "step ended", "answer runs", "sending", "sent", "judged down",
                                      "step ended", "step ended"}));
  cycle_->removeEchoObserver(recorder);
  recorder.calls.clear();
  tick();
  idle();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"answer runs", "sending", "judged up"}))
      << "removed, it hears only the evaluation";
  evaluator_.removeListener(recorder);
}

TEST_F(ProbeCycleTest, UnbindsTheEchoRequestToo) {
  EXPECT_TRUE(bool(ping_->OnEchoRequest));
  cycle_.reset();
  EXPECT_FALSE(bool(ping_->OnEchoRequest));
}

TEST_F(ProbeCycleTest, CycleOutlivingItsComponentIgnoresTicks) {
  ping_.reset();
  EXPECT_NO_THROW(tick());
  EXPECT_TRUE(view_.activityPositions.empty());
}

}  // namespace
}  // namespace kvz::monitor

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
