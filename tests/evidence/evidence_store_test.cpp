#include "evidence/evidence_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "evidence/evidence_reader.h"
#include "tests/evidence/evidence_test_support.h"
#include "tests/support/file_bytes.h"

namespace kvz::evidence {
namespace {

using testing::fieldsOf;
using testing::integrityOf;
using testing::kAll;
using testing::kMidnight;
using testing::outageAt;

MinuteRecord answeredMinute(UnixMs start) {
  MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = 2;
  minute.roundTripMinMs = 8.125;
  minute.roundTripMedianMs = 12.5;
  minute.roundTripP95Ms = 31.004;
  minute.roundTripMaxMs = 1234.567;
  minute.jitterMs = 0.75;
  minute.gatewaySent = 60;
  minute.gatewayLost = 1;
  minute.lookupFailures = 3;
  return minute;
}

// Nothing answered: no round-trip figure at all.
MinuteRecord silentMinute(UnixMs start) {
  MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = 60;
  minute.gatewaySent = 60;
  minute.gatewayLost = 60;
  return minute;
}

OutageRecord closedOutage(UnixMs detectedDownAt) {
  OutageRecord outage = outageAt(detectedDownAt);
  outage.kind = OutageKind::Outage;
  outage.detectedUpAt = detectedDownAt + 15'000;
  outage.detectedLengthMs = 15'000;
  outage.lastUnansweredSentAt = detectedDownAt + 13'600;
  outage.firstAnsweredSentAt = detectedDownAt + 14'600;
  outage.unansweredSeconds.add(OutageCause::LocalNetwork, 4);
  outage.unansweredSeconds.add(OutageCause::Provider, 11);
  outage.unansweredSeconds.add(OutageCause::NameService, 1);
  return outage;
}

class EvidenceStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }
  std::unique_ptr<EvidenceStore> openStore() {
    return std::make_unique<EvidenceStore>(database(), problems_.context(), problems_.report());
  }

  testing::TempDir folder_;
  testing::ReportedProblems problems_;
};

TEST_F(EvidenceStoreTest, EveryFieldComesBackAsWrittenWithOptionalOnesAbsentOrPresent) {
  const MinuteRecord answered = answeredMinute(kMidnight);
  const MinuteRecord silent = silentMinute(kMidnight + 60'000);
  const OutageRecord outage = closedOutage(kMidnight + 10'000);
  // The session began with the line down: no answered echo before it.
  OutageRecord timeOut = closedOutage(kMidnight + 70'000);
  timeOut.kind = OutageKind::TimeOut;
  timeOut.lastAnsweredSentAt.reset();
  timeOut.detectedLengthMs = 4'000;
  // Its probes went by a route without a gateway, and none was given a cause.
  timeOut.unansweredSeconds = {};
  timeOut.routeWithoutGateway = true;
  // The monitor stopped during it: no end.
  OutageRecord ongoing = outageAt(kMidnight + 100'000);
  ongoing.kind = OutageKind::OngoingAtStop;
  ongoing.detectedLengthMs = 19'000;
  ongoing.unansweredSeconds.add(OutageCause::Provider, 20);
  {
    auto store = openStore();
    store->sessionStarted(kMidnight);
    store->minuteClosed(answered);
    store->outageOpened(outageAt(outage.detectedDownAt));
    store->outageClosed(outage);
    store->minuteClosed(silent);
    store->outageOpened(outageAt(timeOut.detectedDownAt));
    store->outageClosed(timeOut);
    store->outageOpened(outageAt(ongoing.detectedDownAt));
    store->outageClosed(ongoing);
    store->sessionStopped(kMidnight + 119'000);
  }
  EXPECT_TRUE(problems_.delivered().empty());
  EXPECT_EQ(integrityOf(database()), "ok");

  const EvidenceReader reader(database());
  const auto minutes = reader.minutes(0, kAll);
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(fieldsOf(minutes[0]), fieldsOf(answered));
  EXPECT_EQ(fieldsOf(minutes[1]), fieldsOf(silent));

  const auto outages = reader.outages(0, kAll);
  ASSERT_EQ(outages.size(), 3u);
  EXPECT_EQ(fieldsOf(outages[0]), fieldsOf(outage));
  EXPECT_EQ(fieldsOf(outages[1]), fieldsOf(timeOut));
  EXPECT_EQ(fieldsOf(outages[2]), fieldsOf(ongoing));
  EXPECT_NE(outages[0].id, 0);
  EXPECT_NE(outages[0].id, outages[1].id);

  const auto sessions = reader.sessions(0, kAll);
  ASSERT_EQ(sessions.size(), 1u);
  SessionRecord expected;
  expected.startedAt = kMidnight;
  expected.stoppedAt = kMidnight + 119'000;
  expected.lastSeenAt = kMidnight + 120'000;  // the end of the second minute written
  EXPECT_EQ(fieldsOf(sessions[0]), fieldsOf(expected));
}

TEST_F(EvidenceStoreTest, ReaderSelectsHalfOpenRangesInOrder) {
  {
    auto store = openStore();
    store->sessionStarted(kMidnight);
    for (int minute = 0; minute < 5; ++minute) {
      store->minuteClosed(answeredMinute(kMidnight + minute * 60'000));
    }
    store->outageOpened(outageAt(kMidnight + 120'000));
    store->outageClosed(closedOutage(kMidnight + 120'000));
    store->sessionStopped(kMidnight + 300'000);
    store->sessionStarted(kMidnight + 400'000);
    store->sessionStopped(kMidnight + 500'000);
  }
  const EvidenceReader reader(database());
  const auto minutes = reader.minutes(kMidnight + 60'000, kMidnight + 180'000);
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(minutes[0].minuteStart, kMidnight + 60'000);
  EXPECT_EQ(minutes[1].minuteStart, kMidnight + 120'000);
  EXPECT_EQ(reader.outages(kMidnight + 120'000, kMidnight + 120'001).size(), 1u);
  EXPECT_TRUE(reader.outages(kMidnight, kMidnight + 120'000).empty());
  const auto sessions = reader.sessions(kMidnight + 1, kAll);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].startedAt, kMidnight + 400'000);
}

// A file of that name with nothing in it (made by `touch`, or a copy cut at its start) holds
// nothing to keep: it becomes the database, without a file set aside or a message.
TEST_F(EvidenceStoreTest, EmptyFileOfThatNameBecomesTheDatabase) {
  { std::ofstream touched(database()); }
  {
    auto store = openStore();
    store->sessionStarted(kMidnight);
    store->minuteClosed(answeredMinute(kMidnight));
    store->sessionStopped(kMidnight + 60'000);
  }
  EXPECT_TRUE(problems_.delivered().empty());
  EXPECT_EQ(testing::filesIn(folder_.path()), std::vector<std::string>{"kvz.db"});
  EXPECT_EQ(EvidenceReader(database()).minutes(0, kAll).size(), 1u);
}

// The monitor restarted within a minute: both runs close that minute. The second must not fail
// on the minute's key (losing it and alarming the user); the two parts are merged.
TEST_F(EvidenceStoreTest, MinuteClosedByTwoRunsIsMerged) {
  MinuteRecord before = answeredMinute(kMidnight);  // 00:00:00 to the stop at 00:00:20
  before.echoesSent = 20;
  before.echoesLost = 0;
  before.roundTripMinMs = 9.0;
  before.roundTripMedianMs = 11.0;
  before.roundTripMaxMs = 40.0;
  MinuteRecord after = answeredMinute(kMidnight);  // from the start at 00:00:25
  after.echoesSent = 35;
  after.echoesLost = 5;
  after.roundTripMinMs = 10.0;
  after.roundTripMedianMs = 13.0;
  after.roundTripMaxMs = 35.0;
  after.lookupFailures = 1;
  for (const MinuteRecord& part : {before, after}) {
    auto store = openStore();
    store->sessionStarted(kMidnight);
    store->minuteClosed(part);
    store->sessionStopped(kMidnight + 20'000);
  }
  EXPECT_TRUE(problems_.delivered().empty());
  const auto minutes = EvidenceReader(database()).minutes(0, kAll);
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_EQ(minutes[0].echoesSent, 55);
  EXPECT_EQ(minutes[0].echoesLost, 5);
  EXPECT_EQ(minutes[0].roundTripMinMs, 9.0);
  EXPECT_EQ(minutes[0].roundTripMaxMs, 40.0);
  // 30 answered after against 20 before: the later part's median stands for the minute.
  EXPECT_EQ(minutes[0].roundTripMedianMs, 13.0);
  EXPECT_EQ(minutes[0].gatewaySent, 120);
  EXPECT_EQ(minutes[0].lookupFailures, 4);
}

// kvz-report run while the monitor runs: it reads the last committed state, the outage going on
// as ongoing, without disturbing the writer.
TEST_F(EvidenceStoreTest, ReaderSeesWhatTheRunningMonitorCommitted) {
  auto store = openStore();
  store->sessionStarted(kMidnight);
  store->minuteClosed(answeredMinute(kMidnight));
  store->outageOpened(outageAt(kMidnight + 90'000));
  store->minuteClosed(silentMinute(kMidnight + 60'000));
  store->flush();
  {
    const EvidenceReader reader(database());
    EXPECT_EQ(reader.minutes(0, kAll).size(), 2u);
    const auto outages = reader.outages(0, kAll);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].kind, OutageKind::OngoingAtStop);
    EXPECT_EQ(outages[0].detectedLengthMs, 120'000 - 90'000);
    const auto sessions = reader.sessions(0, kAll);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].stoppedAt, std::nullopt);
  }
  store->outageClosed(closedOutage(kMidnight + 90'000));
  store->minuteClosed(answeredMinute(kMidnight + 120'000));
  store->sessionStopped(kMidnight + 150'000);
  EXPECT_TRUE(problems_.delivered().empty());
  const auto outages = EvidenceReader(database()).outages(0, kAll);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(fieldsOf(outages[0]), fieldsOf(closedOutage(kMidnight + 90'000)));
}

}  // namespace
}  // namespace kvz::evidence
