// Desktop notifications of outages, driven by the real evaluator on a fake clock: a drop that
// counts is notified once it passes 10 s, its recovery takes the drop's place, and time-outs
// notify nothing.

#include "monitor/outage_notifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

#include "tests/monitor/evaluator_fixture.h"

namespace kvz::testing {
namespace {

class RecordingNotifications final : public platform::DesktopNotifications {
 public:
  struct Shown {
    QString summary;
    QString body;
    Handle replacing;
    Handle handle;
  };
  Handle show(const QString& summary, const QString& body, Handle replacing) override {
    shown.push_back({summary, body, replacing, ++lastHandle});
    return lastHandle;
  }
  std::vector<Shown> shown;
  Handle lastHandle = 100;
};

class OutageNotifierTest : public EvaluatorFixture {
 protected:
  OutageNotifierTest() { evaluator_.addListener(notifier_); }
  ~OutageNotifierTest() override { evaluator_.removeListener(notifier_); }

  RecordingNotifications notifications_;
  monitor::OutageNotifier notifier_{notifications_, clock_};
};

struct LengthCase {
  const char* name;
  std::int64_t outageMs;
  bool counts;     // over 10 s: notified
  bool dropShown;  // an outcome came after the outage passed 10 s, while it lasted
};

class OutageLengthTest : public OutageNotifierTest,
                         public ::testing::WithParamInterface<LengthCase> {};

TEST_P(OutageLengthTest, NotifiesOnlyOutagesThatCountAndReplacesTheDropAtRecovery) {
  reply(20);
  outage(GetParam().outageMs);
  ASSERT_EQ(state().DisconnectionCount, GetParam().counts ? 1 : 0);
  ASSERT_EQ(state().TimeoutCount, GetParam().counts ? 0 : 1);
  if (!GetParam().counts) {
    EXPECT_TRUE(notifications_.shown.empty()) << notifications_.shown.front().body.toStdString();
    return;
  }
  if (!GetParam().dropShown) {
    // Back before anything saw the outage pass the limit: the recovery alone tells of it.
    ASSERT_EQ(notifications_.shown.size(), 1u);
    EXPECT_EQ(notifications_.shown[0].summary, QStringLiteral("Reconnexion"));
    EXPECT_EQ(notifications_.shown[0].replacing, 0u);
    return;
  }
  ASSERT_EQ(notifications_.shown.size(), 2u);
  const auto& drop = notifications_.shown[0];
  const auto& back = notifications_.shown[1];
  EXPECT_EQ(drop.summary, QStringLiteral("Déconnexion"));
  // The moment the line was found lost, as the event list says it.
  EXPECT_EQ(drop.body, view_.eventLines.at(1));
  EXPECT_TRUE(drop.body.startsWith(QStringLiteral("Déconnexion 14/12/2012 07:56:3")));
  EXPECT_EQ(drop.replacing, 0u);
  EXPECT_EQ(back.summary, QStringLiteral("Reconnexion"));
  EXPECT_EQ(back.body, view_.eventLines.at(2));
  EXPECT_TRUE(back.body.endsWith(QStringLiteral(") Problème internet ?")));
  EXPECT_EQ(back.replacing, drop.handle);
}

INSTANTIATE_TEST_SUITE_P(
    Outages, OutageLengthTest,
    ::testing::Values(LengthCase{"FourSeconds", 4'000, false, false},
                      LengthCase{"TenSeconds", 10'000, false, false},
                      LengthCase{"JustUnderElevenSeconds", 10'999, false, false},
                      LengthCase{"ElevenSecondsBackAtTheLimit", 11'000, true, false},
                      LengthCase{"TwelveSeconds", 12'000, true, true},
                      LengthCase{"FifteenSeconds", 15'000, true, true},
                      LengthCase{"AnHour", 3'600'000, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutageNotifierTest, DropIsShownWhenTheOutagePassesTheLimitNotBefore) {
  reply(20);
  noReply();  // found lost
  for (int second = 1; second <= 10; ++second) noReply();
  EXPECT_TRUE(notifications_.shown.empty()) << "10 s after the loss it may still be a time-out";
  noReply();  // 11 s
  ASSERT_EQ(notifications_.shown.size(), 1u);
  for (int second = 0; second < 30; ++second) noReply();
  EXPECT_EQ(notifications_.shown.size(), 1u) << "one drop notification per outage";
}

TEST_F(OutageNotifierTest, EachOutageHasItsOwnPairAndTimeOutsBetweenStaySilent) {
  reply(20);
  outage(15'000);
  outage(3'000);
  outage(20'000);
  ASSERT_EQ(notifications_.shown.size(), 4u);
  EXPECT_EQ(notifications_.shown[2].replacing, 0u);
  EXPECT_EQ(notifications_.shown[3].replacing, notifications_.shown[2].handle);
}

TEST_F(OutageNotifierTest, DropIsShownWhileNoOutcomeArrivesAtAll) {
  // The name server went down with the line: after the loss, lookups bring no outcome, and
  // the outage's length is looked at between outcomes.
  monitor::OutageNotifier quickChecks(notifications_, clock_, 1);
  evaluator_.addListener(quickChecks);
  evaluator_.removeListener(notifier_);
  reply(20);
  noReply();
  clock_.advance(30'000);
  QElapsedTimer waited;
  waited.start();
  while (notifications_.shown.empty() && waited.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  ASSERT_EQ(notifications_.shown.size(), 1u);
  EXPECT_EQ(notifications_.shown[0].summary, QStringLiteral("Déconnexion"));
  reply(20);
  ASSERT_EQ(notifications_.shown.size(), 2u);
  EXPECT_EQ(notifications_.shown[1].replacing, notifications_.shown[0].handle);
  evaluator_.removeListener(quickChecks);
  evaluator_.addListener(notifier_);
}

}  // namespace
}  // namespace kvz::testing

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
