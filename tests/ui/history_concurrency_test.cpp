// The history read while the monitor writes: kvz.db in write-ahead-log mode, the monitor's own
// database code appending minutes and outages on a thread of its own, and the history's model
// opened and moved earlier again and again meanwhile on its own read-only connection, with the
// session's memory taken in on top. Neither side may meet a locked database, and every reading
// must hold each minute written before it began exactly once, in order.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "evidence/evidence_database.h"
#include "history/history_model.h"
#include "history/live_history.h"
#include "tests/ui/history_fixture.h"

namespace kvz::history {
namespace {

using kvz::testing::historyAt;
using kvz::testing::historyMinute;
using kvz::testing::historyOutage;

constexpr UnixMs kMinute = 60'000;
constexpr UnixMs kStart = historyAt(0, 0);
constexpr int kOutageEvery = 37;       // minutes: an outage at its 20th second
constexpr int kMostMinutes = 200'000;  // the writer's bound, should the reader be very slow
constexpr int kReadings = 40;

UnixMs minuteStart(int index) {
  return kStart + index * kMinute;
}

evidence::OutageRecord outageOf(int minute) {
  return historyOutage(evidence::OutageKind::Outage, minuteStart(minute) + 20'000, 15, false);
}

class HistoryConcurrencyTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const {
    return std::filesystem::path(folder_.path().toStdString()) / "kvz.db";
  }

  // The monitor's side: minutes (and an outage now and then) appended until told to stop.
  void write() {
    try {
      auto opening = evidence::EvidenceDatabase::open(database(), evidence::Durability::Never);
      if (!opening.database) throw std::runtime_error("kvz.db could not be made");
      auto& store = *opening.database;
      store.startSession(kStart);
      started_.store(true);
      for (int minute = 0; minute < kMostMinutes && !stop_.load(); ++minute) {
        if (minute % kOutageEvery == 0) {
          store.openOutage(outageOf(minute));
          store.closeOutage(outageOf(minute));
        }
        store.writeMinute(historyMinute(minuteStart(minute)));
        written_.store(minute + 1);
      }
    } catch (const std::exception& error) {
      writerError_ = error.what();
      writerFailed_.store(true);
    }
    started_.store(true);
  }

  QTemporaryDir folder_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::atomic<bool> writerFailed_{false};
  std::string writerError_;  // read once the writer has ended
};

TEST_F(HistoryConcurrencyTest, ReadsWhileTheMonitorWritesWithoutLocksGapsOrDoubles) {
  std::thread writer([this] { write(); });
  while (!started_.load()) std::this_thread::yield();
  // Some minutes before the first reading, so that each reading has two stretches to read.
  while (written_.load() < 200 && !writerFailed_.load()) std::this_thread::yield();

  LiveHistory live;
  int fedToMemory = 0;
  int largestRead = 0;
  for (int reading = 0; reading < kReadings && !writerFailed_.load(); ++reading) {
    const int writtenBefore = written_.load();
    HistoryModel model(database(), live);
    // The last hour first, as the window opens, then everything before it.
    model.loadFrom(minuteStart(std::max(0, writtenBefore - 60)));
    model.loadFrom(kStart);
    // The session's memory, fed with minutes the store holds (the session's own): taken in on
    // top of what was read, none twice.
    const int writtenNow = written_.load();
    for (; fedToMemory < writtenNow; ++fedToMemory)
      live.minuteClosed(historyMinute(minuteStart(fedToMemory)));
    model.takeLive(minuteStart(writtenNow));
    ASSERT_TRUE(model.problem().isEmpty()) << model.problem().toStdString();

    const auto& minutes = model.content().minutes;
    ASSERT_GE(int(minutes.size()), writtenBefore) << "reading " << reading;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      ASSERT_EQ(minutes[i].minuteStart(), minuteStart(int(i))) << "reading " << reading;
      ASSERT_EQ(minutes[i].echoesSent, 60) << "reading " << reading << ", minute " << i;
    }
    std::set<UnixMs> cuts;
    for (const evidence::OutageRecord& outage : model.content().outages)
      ASSERT_TRUE(cuts.insert(outage.firstUnansweredSentAt).second) << "reading " << reading;
    for (int minute = 0; minute < writtenBefore; minute += kOutageEvery)
      EXPECT_TRUE(cuts.count(outageOf(minute).firstUnansweredSentAt)) << "minute " << minute;
    largestRead = std::max(largestRead, int(minutes.size()));
  }
  stop_.store(true);
  writer.join();
  EXPECT_EQ(writerError_, "");
  // The writer went on while the readings were made.
  EXPECT_GT(written_.load(), 200);
  EXPECT_GT(largestRead, 200);
}

}  // namespace
}  // namespace kvz::history
