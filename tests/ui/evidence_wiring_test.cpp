// The window keeps the line's evidence in kvz.db beside kvz.log, on the fake probe platform with
// the echoes beside the target's scripted, and stops it wherever monitoring stops.

#include <QDir>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/signal_stop.h"
#include "evidence/evidence_reader.h"
#include "evidence/outage_cause.h"
#include "monitor/outcome_evaluator.h"
#include "tests/support/fake_side_echoes.h"
#include "tests/ui/window_fixture.h"

namespace kvz::ui::testing {
namespace {

using evidence::EvidenceReader;
using evidence::OutageKind;
using evidence::UnixMs;

// The fake clock's day 0 lies 25,569 days before 1970, so this offset turns its milliseconds into
// the Unix milliseconds the evidence is kept in.
constexpr std::int64_t kUnixEpochInClockMs = 25'569LL * 86'400'000;  // 1970-01-01, day 25,569
constexpr UnixMs kAllTime = INT64_MAX;

class EvidenceWiringTest : public WindowTest {
 protected:
  // The base fixture is set up first; the target's name then resolves to a fixed address before a
  // window exists to look it up.
  void SetUp() override {
    WindowTest::SetUp();
    probe_.setHostAddress("www.google.fr", "203.0.113.7");
  }

  // The recorder is given this same function, so the stored moments can be compared exactly with
  // what it returns in a test.
  UnixMs unixNow() const { return clock_.wallMs() - kUnixEpochInClockMs; }
  // The window has to exist before evidence can be attached to it, so a test that needs the
  // database blocked does so before calling this.
  void startRecording() {
    makeWindow();
    form_->recordEvidence(sideEchoes_, [this] { return unixNow(); });
  }
  // Probes a second apart: answered (the fake's default reply) or lost.
  void answeredProbes(int count) {
    // The clock moves before the tick, so the first probe falls one second after the start and the
    // last one at the present moment.
    for (int i = 0; i < count; ++i) {
      clock_.advance(1000);
      tickAndAnswer();
    }
  }
  // The losses are queued first and the ticks that follow use them up, one each; despite its name,
  // answeredProbes then runs count probes that get no reply.
  void lostProbes(int count) {
    for (int i = 0; i < count; ++i) probe_.queueNoReply();
    answeredProbes(count);
  }
  std::filesystem::path database() const {
    return std::filesystem::path(workDir_.path().toStdString()) / "kvz.db";
  }

  kvz::testing::FakeSideEchoes sideEchoes_;
};

// Every way monitoring stops: the stop line and the whole evidence are written at that moment.
enum class StopWay { ConfirmedQuit, WindowManagerClose, ApplicationsQuit, TerminationSignal };

struct StopCase {
  const char* name;
  StopWay way;
};

// The wiring fixture is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class EvidenceStopTest : public EvidenceWiringTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // Brings monitoring to its end by the way under test. The confirmed quit needs its answer
  // scripted before the click, and the signal goes through the application's entry point instead
  // of a call on the form.
  void stop() {
    switch (GetParam().way) {
      case StopWay::ConfirmedQuit:
        dialogs_.answerYes = true;
        form_->Button4Click();
        break;
      case StopWay::WindowManagerClose:
        form_->close();
        break;
      case StopWay::ApplicationsQuit:
        form_->requestClose();
        break;
      case StopWay::TerminationSignal:
        EXPECT_EQ(app::stopOnTerminationSignal(), 0);
        break;
    }
  }
};

// The 90 probes are 30 answered, 15 lost and 45 answered. The first loss is probe 31 and the next
// answer probe 46, hence an outage of 15 seconds.
TEST_P(EvidenceStopTest, LeavesASessionItsMinutesAndItsOutageBesideKvzLog) {
  startRecording();
  form_->show();
  const UnixMs startedAt = unixNow();
  answeredProbes(30);
  lostProbes(15);  // the box answering all along
  answeredProbes(45);
  stop();
  ASSERT_EQ(quitRequests_, 1);
  ASSERT_EQ(logBytes().count("\r\n"), 3) << "start, outage and stop lines";
  // Work still queued runs here, so an error reported late is in errors_ for the check at the end.
  deliverMessages();

  EvidenceReader reader(database());
  const auto sessions = reader.sessions(0, kAllTime);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].startedAt, startedAt);
  // The clock has not moved since the last probe, so the stop is stamped with the present moment.
  EXPECT_EQ(sessions[0].stoppedAt, unixNow());
  // 07:56:35 to 07:58:04: three minutes of probes.
  const auto minutes = reader.minutes(0, kAllTime);
  ASSERT_EQ(minutes.size(), 3u);
  int sent = 0;
  int lost = 0;
  for (const auto& minute : minutes) {
    sent += minute.echoesSent;
    lost += minute.echoesLost;
  }
  EXPECT_EQ(sent, 90);
  EXPECT_EQ(lost, 15);
  const auto outages = reader.outages(0, kAllTime);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(outages[0].kind, OutageKind::Outage);
  // The echoes to the box kept being answered while the target was silent, which puts the cause
  // beyond the local network.
  EXPECT_EQ(evidence::causeText(outages[0]), "fournisseur");
  EXPECT_EQ(outages[0].detectedLengthMs, 15'000);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EvidenceStopTest,
    ::testing::Values(StopCase{"ConfirmedQuit", StopWay::ConfirmedQuit},
                      StopCase{"WindowManagerClose", StopWay::WindowManagerClose},
                      StopCase{"ApplicationsQuit", StopWay::ApplicationsQuit},
                      StopCase{"TerminationSignal", StopWay::TerminationSignal}),
    [](const auto& info) { return std::string(info.param.name); });

// The outage goes through both kinds of ending: the end of the session, after which monitoring can
// still continue, and then a signal that stops it for good while the line is still down.
TEST_F(EvidenceWiringTest, EndOfSessionWritesWhatIsKnownAndASignalKeepsTheOutageAsOngoing) {
  startRecording();
  answeredProbes(10);
  // Set before the losses, so the box is silent for the whole outage and its 20 seconds are all
  // put down to the local network.
  sideEchoes_.setGateway(probe::SideEchoes::Outcome::Lost);
  lostProbes(8);
  ASSERT_TRUE(form_->endOfSession());
  {
    // Everything so far is on disk: the session without an end, the outage opened.
    EvidenceReader reader(database());
    const auto sessions = reader.sessions(0, kAllTime);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].stoppedAt.has_value());
    ASSERT_EQ(reader.outages(0, kAllTime).size(), 1u);
  }
  // The end of the session cancelled: monitoring, and its evidence, go on.
  lostProbes(12);
  EXPECT_TRUE(form_->stopOnSignal().isEmpty());
  EXPECT_TRUE(form_->isStopping());

  EvidenceReader reader(database());
  const auto sessions = reader.sessions(0, kAllTime);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].stoppedAt, unixNow());
  const auto outages = reader.outages(0, kAllTime);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(outages[0].kind, OutageKind::OngoingAtStop);
  // The 8 losses before the end of the session and the 12 after it belong to one outage, one
  // second per probe.
  EXPECT_EQ(outages[0].unansweredSeconds.of(evidence::OutageCause::LocalNetwork), 20);
  EXPECT_EQ(evidence::causeText(outages[0]), "réseau local");
  EXPECT_FALSE(outages[0].detectedUpAt.has_value());
  // With no answer to close it, the length runs from the first lost probe to the last: 20 probes a
  // second apart span 19 seconds.
  EXPECT_EQ(outages[0].detectedLengthMs, 19'000);
}

TEST_F(EvidenceWiringTest, DatabaseThatCannotBeOpenedIsReportedOnceAndMonitoringGoesOn) {
  // A directory in the database's place makes opening it fail, and it must be there before
  // recording starts.
  ASSERT_TRUE(QDir(workDir_.path()).mkdir(QStringLiteral("kvz.db")));
  startRecording();
  answeredProbes(5);
  lostProbes(12);
  answeredProbes(70);
  deliverMessages();
  // The 87 probes gave many occasions to write, yet a single message is shown.
  ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
  EXPECT_TRUE(errors_[0].startsWith(QStringLiteral("Impossible d'ouvrir la base de données")))
      << errors_[0].toStdString();
  EXPECT_TRUE(errors_[0].contains(QString::fromStdString(database().string())))
      << errors_[0].toStdString();

  // The monitor saw and recorded the outage all the same.
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("20,00"));
  EXPECT_EQ(form_->evaluator().state().DisconnectionCount, 1);
  EXPECT_EQ(logBytes().count("\r\n"), 2) << "the start line and the outage";

  // Stopping is one more moment when evidence would be written, so the count is checked again
  // after it.
  dialogs_.answerYes = true;
  form_->Button4Click();
  deliverMessages();
  EXPECT_EQ(errors_.size(), 1) << "said once only";
  EXPECT_TRUE(std::filesystem::is_directory(database())) << "left as it was";
}

}  // namespace
}  // namespace kvz::ui::testing
