// What the history window shows: kvz.db read once, read-only, and the session's memory taken in
// each second; without kvz.db, the memory alone and why.

#include "history/history_model.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "history/live_history.h"
#include "tests/ui/history_fixture.h"

namespace kvz::history {
namespace {

using kvz::testing::historyAt;

// Builds one second's echo. An unanswered one carries a round trip of 0 whatever the caller
// passes, so a loss never brings a stray time with it.
evidence::ProbeObservation probe(UnixMs sentAt, bool answered, std::uint32_t roundTripMs = 12) {
  evidence::ProbeObservation observation;
  observation.sentAt = sentAt;
  observation.answered = answered;
  observation.roundTripMs = answered ? roundTripMs : 0;
  return observation;
}

// Each test gets a folder of its own, in which kvz.db exists only if the test writes it. The tests
// go on feeding live_ after building a model on it, and the model finds the additions at its next
// takeLive.
class HistoryModelTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const {
    return std::filesystem::path(folder_.path().toStdString()) / "kvz.db";
  }
  QTemporaryDir folder_;
  LiveHistory live_;
};

TEST_F(HistoryModelTest, ReadsTheDatabaseWithoutChangingIt) {
  kvz::testing::writeHistoryDatabase(database());
  QFile file(QString::fromStdString(database().string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file's bytes before the model opens it, compared at the end with those left after both
  // loads.
  const QByteArray before = file.readAll();
  file.close();

  HistoryModel model(database(), live_);
  model.loadFrom(historyAt(11, 0));
  EXPECT_TRUE(model.problem().isEmpty()) << model.problem().toStdString();
  // The fixture holds 120 minutes from 10:00, so starting at 11:00 leaves the last 60.
  ASSERT_EQ(model.content().minutes.size(), 60u);
  EXPECT_EQ(model.content().minutes.front().minuteStart(), historyAt(11, 0));
  ASSERT_EQ(model.content().outages.size(), 3u);  // all from 11:00 on
  // The cut itself is measured, from first unanswered to first answered echo: 30 s for the one of
  // 11:45. Its detected length would give 28,720 ms.
  EXPECT_EQ(model.content().longestOutageMs, 30'000);
  // The earliest moment is the store's, 10:00, even though only 11:00 onwards has been loaded.
  EXPECT_EQ(model.earliest(), historyAt(10, 0));
  // Moving earlier reads only what is missing, in front of what is in.
  model.loadFrom(historyAt(10, 0));
  ASSERT_EQ(model.content().minutes.size(), 120u);
  EXPECT_EQ(model.content().minutes.front().minuteStart(), historyAt(10, 0));
  // Index 60 checks the join: the 60 minutes put in front end at 10:59, with no gap or double
  // before 11:00.
  EXPECT_EQ(model.content().minutes[60].minuteStart(), historyAt(11, 0));
  EXPECT_EQ(model.content().outages.size(), 3u);

  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
}

TEST_F(HistoryModelTest, TakesTheSessionsSecondsInWithoutReadingAgain) {
  kvz::testing::writeHistoryDatabase(database());
  HistoryModel model(database(), live_);
  model.loadFrom(historyAt(10, 0));
  // The database goes: what follows can only come from memory.
  std::filesystem::remove(database());

  live_.sessionStarted(historyAt(12, 0));
  // 65 seconds from 12:00:00 run to 12:01:04: 60 fall in the minute of 12:00 and five in that of
  // 12:01.
  for (int second = 0; second < 65; ++second)
    live_.probeObserved(probe(historyAt(12, 0, second), true));
  live_.minuteClosed([&] {
    MinuteRecord minute = kvz::testing::historyMinute(historyAt(12, 0));
    return minute;
  }());
  model.takeLive(historyAt(12, 1, 5));
  const auto& minutes = model.content().minutes;
  // 120 minutes read, plus 12:00 and 12:01. The minute of 12:00 is known both by its seconds and
  // by its closed record, yet must appear once.
  ASSERT_EQ(minutes.size(), 122u);
  EXPECT_EQ(minutes[120].minuteStart(), historyAt(12, 0));
  EXPECT_EQ(minutes[121].minuteStart(), historyAt(12, 1));  // in progress: five probes so far
  EXPECT_EQ(minutes[121].echoesSent, 5);
  EXPECT_EQ(model.content().seconds->size(), 65u);

  // The minute in progress grows in place; a lost second shows at once.
  live_.probeObserved(probe(historyAt(12, 1, 5), false));
  model.takeLive(historyAt(12, 1, 6));
  ASSERT_EQ(model.content().minutes.size(), 122u);
  EXPECT_EQ(model.content().minutes.back().echoesSent, 6);
  EXPECT_EQ(model.content().minutes.back().echoesLost, 1);

  // An outage: going on, then closed with its cause.
  evidence::OutageRecord outage =
      kvz::testing::historyOutage(evidence::OutageKind::Outage, historyAt(12, 1, 5), 15, false);
  evidence::OutageRecord opened = outage;
  // Without a first answered echo the outage has no end yet.
  opened.firstAnsweredSentAt.reset();
  live_.outageOpened(opened);
  model.takeLive(historyAt(12, 1, 18));
  ASSERT_TRUE(model.content().openOutage);
  // An open outage is drawn up to the model's present, 12:01:18, not to the 12:01:20 at which the
  // closed record ends.
  EXPECT_EQ(spanOfOpen(*model.content().openOutage, model.content().now).to, historyAt(12, 1, 18));
  live_.outageClosed(outage);
  model.takeLive(historyAt(12, 1, 21));
  EXPECT_FALSE(model.content().openOutage);
  // Closing moves the outage from the open slot to the list: three from kvz.db and this one.
  ASSERT_EQ(model.content().outages.size(), 4u);
  EXPECT_EQ(model.content().outages.back().firstUnansweredSentAt, historyAt(12, 1, 5));
  EXPECT_TRUE(model.problem().isEmpty());
  // The longest outage's length follows those the session adds.
  EXPECT_EQ(model.content().longestOutageMs, 30'000);
  // Closed without having been opened first, it must still count. It runs from 12:02:00 to
  // 12:03:30, so 90 s replaces the 30 s read from the store.
  live_.outageClosed(
      kvz::testing::historyOutage(evidence::OutageKind::Outage, historyAt(12, 2, 0), 90, true));
  model.takeLive(historyAt(12, 3, 31));
  EXPECT_EQ(model.content().longestOutageMs, 90'000);
}

// Nothing writes kvz.db here, so loading must fail softly: the problem is reported, and the ten
// seconds in memory still make up one minute.
TEST_F(HistoryModelTest, WithoutADatabaseShowsTheSessionAndSaysWhy) {
  live_.sessionStarted(historyAt(12, 0));
  for (int second = 0; second < 10; ++second)
    live_.probeObserved(probe(historyAt(12, 0, second), true));
  HistoryModel model(database(), live_);
  model.loadFrom(historyAt(11, 0));
  model.takeLive(historyAt(12, 0, 10));
  EXPECT_FALSE(model.problem().isEmpty());
  EXPECT_TRUE(model.problem().contains(QStringLiteral("kvz.db"))) << model.problem().toStdString();
  ASSERT_EQ(model.content().minutes.size(), 1u);
  EXPECT_EQ(model.content().minutes.front().echoesSent, 10);
  // With no store to ask, the earliest moment falls back to the session's own first minute.
  EXPECT_EQ(model.earliest(), historyAt(12, 0));
}

TEST(LiveHistoryTest, KeepsTheLastHourOfSecondsOnly) {
  LiveHistory live;
  int changes = 0;
  live.setChangeHandler([&] { ++changes; });
  for (int second = 0; second < 3700; ++second)
    live.probeObserved(probe(historyAt(10, 0, second), true));
  EXPECT_EQ(live.seconds().size(), LiveHistory::kKeptSeconds);
  // Of seconds 0 to 3699 the first 100 are dropped, so the oldest kept is 10:01:40, which leaves
  // 3600.
  EXPECT_EQ(live.seconds().front().sentAt, historyAt(10, 0, 100));
  // One call for each probe, including those that push an old second out.
  EXPECT_EQ(changes, 3700);
  // An empty handler ends the calls: the next probe is taken in without raising the count.
  live.setChangeHandler({});
  live.probeObserved(probe(historyAt(11, 2), true));
  EXPECT_EQ(changes, 3700);
}

}  // namespace
}  // namespace kvz::history
