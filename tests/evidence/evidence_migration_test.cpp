// A database written by the first version of the schema (minutes and outages, no sessions)
// opened by this program: read as it is, then migrated with its rows kept.
#include <gtest/gtest.h>

#include <limits>

#include "evidence/evidence_reader.h"
#include "evidence/evidence_schema.h"
#include "evidence/evidence_store.h"
#include "tests/evidence/evidence_test_support.h"
#include "tests/support/file_bytes.h"

namespace kvz::evidence {
namespace {

using testing::fieldsOf;
using testing::integrityOf;
using testing::kAll;
using testing::kMidnight;

// Each test gets a fresh fixture, and so its own empty folder. Both tests write the same
// first-version file and check it with the same row expectations, so a value that changed in the
// migration would fail the second test only.
class MigrationTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }

  // The first step's own SQL, then rows as the first version wrote them: two minutes, an
  // outage closed and one left open by a run that was cut (in the second minute).
  void makeFirstVersionFile() {
    testing::RawDatabase raw(database());
    raw.execute("PRAGMA journal_mode = WAL;");
    // Running the real first step keeps this file in line with the schema's starting point. The
    // two minute rows below name no columns, so they depend on that step's column count and order.
    raw.execute(schemaSteps().front().sql);
    testing::files::markedAsOurs(raw, schemaSteps().front().version);
    raw.execute("INSERT INTO minutes VALUES (" + std::to_string(kMidnight) +
                ", 60, 3, 8125, 12500, 31004, 95000, 750, 60, 0, 0);"
                "INSERT INTO minutes VALUES (" +
                std::to_string(kMidnight + 60'000) +
                ", 60, 60, NULL, NULL, NULL, NULL, NULL, 60, 60, 0);"
                "INSERT INTO outages (kind, detected_down_at, detected_up_at, detected_length_ms,"
                " last_answered_sent_at, first_unanswered_sent_at, last_unanswered_sent_at,"
                " first_answered_sent_at, local_network_seconds, provider_seconds,"
                " name_service_seconds) VALUES ('outage', " +
                std::to_string(kMidnight + 10'000) + ", " + std::to_string(kMidnight + 25'000) +
                ", 15000, " + std::to_string(kMidnight + 7'600) + ", " +
                std::to_string(kMidnight + 8'600) + ", " + std::to_string(kMidnight + 23'600) +
                ", " + std::to_string(kMidnight + 24'600) +
                ", 0, 16, 0);"
                "INSERT INTO outages (kind, detected_down_at, detected_length_ms,"
                " first_unanswered_sent_at, last_unanswered_sent_at, local_network_seconds,"
                " provider_seconds, name_service_seconds) VALUES (NULL, " +
                std::to_string(kMidnight + 90'000) + ", 0, " + std::to_string(kMidnight + 88'600) +
                ", " + std::to_string(kMidnight + 88'600) + ", 3, 0, 0);");
  }

  // The closed outage of makeFirstVersionFile as the reader should return it; the two must be
  // changed together. The probes are one second apart, from 8'600 to 23'600 inclusive, which gives
  // the 16 seconds put down to the provider.
  OutageRecord closedOutage() const {
    OutageRecord outage;
    outage.kind = OutageKind::Outage;
    outage.detectedDownAt = kMidnight + 10'000;
    outage.detectedUpAt = kMidnight + 25'000;
    outage.detectedLengthMs = 15'000;
    outage.lastAnsweredSentAt = kMidnight + 7'600;
    outage.firstUnansweredSentAt = kMidnight + 8'600;
    outage.lastUnansweredSentAt = kMidnight + 23'600;
    outage.firstAnsweredSentAt = kMidnight + 24'600;
    outage.unansweredSeconds.add(OutageCause::Provider, 16);
    return outage;
  }

  // Run on the file both before and after migration. The ranges stop at kMidnight + 120'000 so
  // that the minute added an hour later by the migration test stays out of the counts.
  void expectFirstVersionRows(const EvidenceReader& reader) {
    const auto minutes = reader.minutes(0, kMidnight + 120'000);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].minuteStart, kMidnight);
    // Stored as whole thousandths of a millisecond: 31004 comes back as 31.004, and the jitter's
    // 750 as 0.75.
    EXPECT_EQ(minutes[0].roundTripP95Ms, 31.004);
    EXPECT_EQ(minutes[0].jitterMs, 0.75);
    EXPECT_EQ(minutes[1].roundTripMedianMs, std::nullopt);
    EXPECT_EQ(minutes[1].gatewayLost, 60);
    const auto outages = reader.outages(0, kMidnight + 60'000);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(fieldsOf(outages[0]), fieldsOf(closedOutage()));
    // Without sessions, the minutes bound the outage left open: the end of the last one.
    const auto cut = reader.outages(kMidnight + 60'000, kMidnight + 120'000);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].kind, OutageKind::OngoingAtStop);
    // The row itself holds a length of 0. The last minute starts at 60'000 and ends at 120'000,
    // and the outage was detected at 90'000, so 30'000 ms are expected.
    EXPECT_EQ(cut[0].detectedLengthMs, 120'000 - 90'000);
  }

  testing::TempDir folder_;
  testing::ReportedProblems problems_;
};

TEST_F(MigrationTest, FirstVersionIsReadAsItIs) {
  makeFirstVersionFile();
  const EvidenceReader reader(database());
  expectFirstVersionRows(reader);
  // The first version has no sessions to read: the answer must be an empty list, not an error.
  EXPECT_TRUE(reader.sessions(0, kAll).empty());
  testing::RawDatabase raw(database(), SQLITE_OPEN_READONLY);
  // Still 1 after the readings: the reader copes with the old schema without migrating the file.
  EXPECT_EQ(raw.value("PRAGMA user_version"), "1");
}

TEST_F(MigrationTest, OpeningAddsSessionsAndKeepsEveryRow) {
  makeFirstVersionFile();
  {
    // The inner scope destroys the store before the file is examined through other connections.
    EvidenceStore store(database(), problems_.context(), problems_.report());
    store.sessionStarted(kMidnight + 3'600'000);
    store.minuteClosed([] {
      MinuteRecord minute;
      minute.minuteStart = kMidnight + 3'600'000;
      minute.echoesSent = 60;
      return minute;
    }());
    store.sessionStopped(kMidnight + 3'660'000);
  }
  EXPECT_TRUE(problems_.delivered().empty());
  EXPECT_EQ(integrityOf(database()), "ok");
  {
    testing::RawDatabase raw(database(), SQLITE_OPEN_READONLY);
    EXPECT_EQ(raw.value("PRAGMA user_version"), std::to_string(currentSchemaVersion()));
    EXPECT_EQ(raw.value("PRAGMA application_id"), std::to_string(kApplicationId));
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    // The outage left open by the first version's run was closed at the opening.
    EXPECT_EQ(raw.value("SELECT count(*) FROM outages WHERE kind IS NULL"), "0");
  }
  const EvidenceReader reader(database());
  expectFirstVersionRows(reader);
  // Starts where the old rows end, so only the minute written after the migration is counted.
  EXPECT_EQ(reader.minutes(kMidnight + 120'000, kAll).size(), 1u);
  const auto sessions = reader.sessions(0, kAll);
  // Only the new session: none is made up for the run that wrote the old rows.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].startedAt, kMidnight + 3'600'000);
  EXPECT_EQ(sessions[0].stoppedAt, kMidnight + 3'660'000);
}

TEST(SchemaStepsTest, VersionsFollowOneAnotherFromOne) {
  int expected = 1;
  for (const SchemaStep& step : schemaSteps()) EXPECT_EQ(step.version, expected++);
  // The loop leaves expected one past the last step: with steps 1 and 2 it ends at 3, and the
  // current version must be 2. A gap such as 1, 3 already fails inside the loop.
  EXPECT_EQ(currentSchemaVersion(), expected - 1);
}

}  // namespace
}  // namespace kvz::evidence
