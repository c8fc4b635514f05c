// A run of the monitor that ends without stopping (a power cut, a crash, a kill): its outage is
// found ongoing at the next opening, with its known length, and its session without an end.
#include <gtest/gtest.h>

#include <csignal>
#include <limits>

#include "evidence/evidence_reader.h"
#include "evidence/evidence_store.h"
#include "tests/evidence/evidence_test_support.h"
#include "tests/support/file_bytes.h"

namespace kvz::evidence {
namespace {

using testing::integrityOf;
using testing::kAll;
using testing::kMidnight;

MinuteRecord minuteAt(UnixMs start, int lost) {
  MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = lost;
  minute.gatewaySent = 60;
  minute.gatewayLost = lost;
  return minute;
}

// Detected at 00:01:10, the line still down at the end of 00:02 (the last minute written).
OutageRecord openedOutage() {
  OutageRecord outage;
  outage.detectedDownAt = kMidnight + 70'000;
  outage.lastAnsweredSentAt = kMidnight + 67'600;
  outage.firstUnansweredSentAt = kMidnight + 68'600;
  outage.lastUnansweredSentAt = kMidnight + 68'600;
  outage.unansweredSeconds.add(OutageCause::LocalNetwork, 2);
  return outage;
}

constexpr std::int64_t kKnownLength = 180'000 - 70'000;

// What a run cut short leaves: a session begun, minutes, an outage opened, nothing closed.
void runCutShort(EvidenceStore& store) {
  store.sessionStarted(kMidnight);
  store.minuteClosed(minuteAt(kMidnight, 0));
  store.outageOpened(openedOutage());
  store.minuteClosed(minuteAt(kMidnight + 60'000, 50));
  store.minuteClosed(minuteAt(kMidnight + 120'000, 60));
  store.flush();
}

class UncleanEndTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }
  std::unique_ptr<EvidenceStore> openStore() {
    return std::make_unique<EvidenceStore>(database(), problems_.context(), problems_.report());
  }

  // The next run opens the database and stops cleanly.
  void nextRun() {
    auto store = openStore();
    store->sessionStarted(kMidnight + 600'000);
    store->sessionStopped(kMidnight + 660'000);
  }

  void expectOngoingWithKnownLength() {
    EXPECT_EQ(integrityOf(database()), "ok");
    const EvidenceReader reader(database());
    const auto outages = reader.outages(0, kAll);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].kind, OutageKind::OngoingAtStop);
    EXPECT_EQ(outages[0].detectedLengthMs, kKnownLength);
    EXPECT_EQ(outages[0].detectedDownAt, openedOutage().detectedDownAt);
    EXPECT_EQ(outages[0].lastAnsweredSentAt, openedOutage().lastAnsweredSentAt);
    EXPECT_EQ(outages[0].detectedUpAt, std::nullopt);
    EXPECT_EQ(outages[0].firstAnsweredSentAt, std::nullopt);
    EXPECT_EQ(outages[0].unansweredSeconds.of(OutageCause::LocalNetwork), 2);
    EXPECT_EQ(reader.minutes(0, kAll).size(), 3u);

    const auto sessions = reader.sessions(0, kAll);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].stoppedAt, std::nullopt);
    EXPECT_EQ(sessions[0].lastSeenAt, kMidnight + 180'000);
    EXPECT_EQ(sessions[1].stoppedAt, kMidnight + 660'000);
  }

  testing::TempDir folder_;
  testing::ReportedProblems problems_;
};

// The store is destroyed without sessionStopped, as when the program is ended without its
// orderly stop: what was queued is written, the outage stays open in the file.
TEST_F(UncleanEndTest, OutageLeftOpenBecomesOngoingAtStopAtTheNextOpening) {
  runCutShort(*openStore());
  {
    // Read before the next run: the open outage already shows as ongoing, with the same length.
    const EvidenceReader reader(database());
    const auto outages = reader.outages(0, kAll);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].kind, OutageKind::OngoingAtStop);
    EXPECT_EQ(outages[0].detectedLengthMs, kKnownLength);
  }
  nextRun();
  expectOngoingWithKnownLength();
  testing::RawDatabase raw(database(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.value("SELECT kind FROM outages"), "ongoing-at-stop");
  EXPECT_TRUE(problems_.delivered().empty());
}

// The process killed outright (the nearest a test comes to a power cut): nothing is closed or
// checkpointed, the committed transactions are only in the write-ahead log.
TEST_F(UncleanEndTest, OutageOfAKilledProcessIsFoundInTheLogAtTheNextOpening) {
  // The default death-test style forks: the child writes to this test's folder.
  EXPECT_EXIT(
      {
        EvidenceStore store(database(), nullptr, [](const QString&) {});
        runCutShort(store);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_TRUE(std::filesystem::exists(database().string() + "-wal"));
  nextRun();
  expectOngoingWithKnownLength();
  EXPECT_TRUE(problems_.delivered().empty());
}

}  // namespace
}  // namespace kvz::evidence
