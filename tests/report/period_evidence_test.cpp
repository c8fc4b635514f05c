// The database's figures per local day: short cuts, loss and round trips.
#include "report/period_evidence.h"

#include <gtest/gtest.h>

#include <utility>

#include "evidence/evidence_database.h"
#include "evidence/evidence_reader.h"
#include "report/evidence_loading.h"
#include "tests/report/evidence_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

evidence::MinuteRecord minuteAt(evidence::UnixMs start, int sent, int lost,
                                std::optional<double> median, std::optional<double> high) {
  evidence::MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = sent;
  minute.echoesLost = lost;
  minute.roundTripMedianMs = median;
  minute.roundTripP95Ms = high;
  return minute;
}

TEST(PeriodEvidence, DayFiguresWeighMinutesByTheirAnsweredEchoes) {
  // Two quiet minutes and one with a few slow answers: the slow minute's median counts for
  // its few echoes only, while its 95th percentile shows in the day's, its echoes being more
  // than the slowest 5 % of the day's.
  const std::vector<MinuteLatency> minutes = {{10, 12, 60}, {11, 14, 60}, {200, 400, 10}};
  const auto figures = latencyOf(minutes);
  ASSERT_TRUE(figures);
  EXPECT_DOUBLE_EQ(figures->medianMs, 11);
  EXPECT_DOUBLE_EQ(figures->p95Ms, 400);
  EXPECT_FALSE(latencyOf({{0, 0, 0}}));
  EXPECT_FALSE(lossPercent(0, 0));
  EXPECT_DOUBLE_EQ(*lossPercent(180, 45), 25.0);
}

TEST(PeriodEvidence, EverythingFallsOnTheLocalDayOfTheReportsTimeZone) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const auto at = [](int day, int hour, int minute, int second) {
    return testing::parisDecember2012(day, hour, minute, second);
  };
  PeriodEvidence line;
  // 23:59 on the 14th and 00:00 on the 15th in Paris are both the 14th in UTC.
  line.addMinutes({minuteAt(at(14, 23, 59, 0), 60, 6, 10.0, 20.0),
                   minuteAt(at(15, 0, 0, 0), 60, 0, 30.0, 40.0)});
  evidence::OutageRecord timeOut;
  timeOut.kind = evidence::OutageKind::TimeOut;
  timeOut.detectedDownAt = at(15, 0, 30, 0);
  evidence::OutageRecord ongoing;
  ongoing.kind = evidence::OutageKind::OngoingAtStop;
  ongoing.detectedDownAt = at(14, 23, 0, 0);
  line.addOutages({timeOut, ongoing});
  line.finish();

  const DayNumber fourteenth = dayFromCivil({2012, 12, 14});
  ASSERT_EQ(line.days().size(), 2u);
  const DayEvidence& first = line.days().at(fourteenth);
  const DayEvidence& second = line.days().at(fourteenth + 1);
  EXPECT_EQ(first.echoesLost, 6);
  EXPECT_EQ(first.shortCuts, 0);
  EXPECT_EQ(first.ongoingAtStop, 1);
  EXPECT_EQ(second.shortCuts, 1);
  ASSERT_TRUE(first.latency);
  EXPECT_DOUBLE_EQ(first.latency->medianMs, 10.0);
  ASSERT_TRUE(second.latency);
  EXPECT_DOUBLE_EQ(second.latency->medianMs, 30.0);
  EXPECT_EQ(line.shortCuts(), 1);
  EXPECT_EQ(line.minuteRows(), 2);
}

TEST(PeriodEvidence, KeepsOnlyThePeriodAndOrdersOutagesByDetection) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const auto at = [](int day, int hour, int minute, int second) {
    return testing::parisDecember2012(day, hour, minute, second);
  };
  const DayNumber fifteenth = dayFromCivil({2012, 12, 15});
  PeriodEvidence line(ReportPeriod{fifteenth, fifteenth});
  line.addMinutes({minuteAt(at(14, 23, 59, 0), 60, 0, 10.0, 20.0),
                   minuteAt(at(15, 12, 0, 0), 60, 0, 10.0, 20.0),
                   minuteAt(at(16, 0, 0, 0), 60, 0, 10.0, 20.0)});
  evidence::OutageRecord later;
  later.detectedDownAt = at(15, 18, 0, 0);
  evidence::OutageRecord earlier;
  earlier.detectedDownAt = at(15, 6, 0, 0);
  evidence::OutageRecord outside;
  outside.detectedDownAt = at(16, 0, 0, 1);
  evidence::OutageRecord before;
  before.detectedDownAt = at(14, 22, 0, 0);
  before.detectedUpAt = at(14, 23, 0, 0);
  // Begun before the period and lasting into it: the log's outage cut at midnight is this one.
  evidence::OutageRecord across;
  across.detectedDownAt = at(14, 23, 59, 50);
  across.detectedUpAt = at(15, 0, 0, 20);
  evidence::OutageRecord timeOutBefore;
  timeOutBefore.kind = evidence::OutageKind::TimeOut;
  timeOutBefore.detectedDownAt = at(14, 23, 59, 58);
  timeOutBefore.detectedUpAt = at(15, 0, 0, 3);
  line.addOutages({later, outside, earlier, before, across, timeOutBefore});
  line.finish();
  EXPECT_EQ(line.minuteRows(), 1);
  // A time-out belongs to the day it was detected on, outside the period here.
  ASSERT_EQ(line.outages().size(), 3u);
  EXPECT_EQ(line.outages()[0].detectedDownAt, across.detectedDownAt);
  EXPECT_EQ(line.outages()[1].detectedDownAt, earlier.detectedDownAt);
  EXPECT_EQ(line.outages()[2].detectedDownAt, later.detectedDownAt);
  EXPECT_EQ(line.shortCuts(), 0);
  EXPECT_EQ(line.days().count(fifteenth - 1), 0u);
}

TEST(PeriodEvidence, AMinuteWithoutAnswerAddsLossButNoRoundTrip) {
  PeriodEvidence line;
  line.addMinutes({minuteAt(60000, 60, 60, std::nullopt, std::nullopt)});
  line.finish();
  ASSERT_EQ(line.days().size(), 1u);
  const DayEvidence& day = line.days().begin()->second;
  EXPECT_FALSE(day.latency);
  EXPECT_DOUBLE_EQ(*lossPercent(day.echoesSent, day.echoesLost), 100.0);
}

// Minutes come a batch at a time; a day's round trips are its figures once a later day's
// minute comes, so a day cut between batches keeps all of its minutes, and only one day's
// minutes are held at once.
TEST(PeriodEvidence, ADaySpreadOverBatchesKeepsAllItsMinutes) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const auto at = [](int day, int hour) { return testing::parisDecember2012(day, hour, 0, 0); };
  PeriodEvidence line;
  line.addMinutes({minuteAt(at(14, 1), 60, 0, 10.0, 20.0), minuteAt(at(14, 2), 60, 0, 10.0, 20.0)});
  line.addMinutes({minuteAt(at(14, 3), 60, 0, 50.0, 90.0), minuteAt(at(14, 4), 60, 0, 50.0, 90.0),
                   minuteAt(at(14, 5), 60, 0, 50.0, 90.0), minuteAt(at(15, 1), 60, 0, 70.0, 80.0)});
  const DayNumber fourteenth = dayFromCivil({2012, 12, 14});
  // The 14th is made into its figures as the 15th begins; the 15th is still open.
  EXPECT_EQ(line.days().at(fourteenth).latencies.capacity(), 0u);
  EXPECT_EQ(line.days().at(fourteenth + 1).latencies.size(), 1u);
  line.addMinutes({minuteAt(at(15, 2), 60, 0, 70.0, 80.0)});
  line.finish();
  ASSERT_TRUE(line.days().at(fourteenth).latency);
  EXPECT_DOUBLE_EQ(line.days().at(fourteenth).latency->medianMs, 50.0);  // 3 of 5 minutes
  EXPECT_DOUBLE_EQ(line.days().at(fourteenth).latency->p95Ms, 90.0);
  EXPECT_TRUE(line.days().at(fourteenth + 1).latencies.empty());
  EXPECT_DOUBLE_EQ(line.days().at(fourteenth + 1).latency->medianMs, 70.0);
  EXPECT_EQ(line.minuteRows(), 7);

  // A minute of a day already made into figures cannot be counted in them any more.
  EXPECT_THROW(line.addMinutes({minuteAt(at(14, 6), 60, 0, 10.0, 20.0)}), std::invalid_argument);
}

// Read from kvz.db, a period keeps its other outages and only counts its time-outs; listing
// them all reads the time-outs again in their place (detection, then id, equal moments
// included), the same list as when they are kept, and without those written since the period
// was read (the monitor still running).
TEST(PeriodEvidence, TimeOutsOnlyCountedAreReadAgainInTheirPlace) {
  testing::TempDir folder;
  const std::string file = (folder.path() / "kvz.db").string();
  auto opening = evidence::EvidenceDatabase::open(file, evidence::Durability::Never);
  ASSERT_TRUE(opening.database);
  evidence::EvidenceDatabase& database = *opening.database;
  database.startSession(0);
  const auto store = [&database](evidence::UnixMs down, evidence::OutageKind kind) {
    evidence::OutageRecord outage;
    outage.kind = kind;
    outage.detectedDownAt = down;
    outage.detectedLengthMs = kind == evidence::OutageKind::TimeOut ? 5'000 : 20'000;
    outage.detectedUpAt = down + outage.detectedLengthMs;
    outage.firstUnansweredSentAt = down - 1'000;
    outage.lastUnansweredSentAt = down + outage.detectedLengthMs - 1'000;
    outage.firstAnsweredSentAt = down + outage.detectedLengthMs;
    database.openOutage(outage);
    database.closeOutage(outage);
  };
  using Kind = evidence::OutageKind;
  const std::vector<std::pair<evidence::UnixMs, Kind>> stored = {
      {100'000, Kind::Outage},  {200'000, Kind::TimeOut}, {300'000, Kind::TimeOut},
      {300'000, Kind::Outage},  {300'000, Kind::TimeOut}, {400'000, Kind::Outage},
      {500'000, Kind::TimeOut}, {500'000, Kind::TimeOut}};
  for (const auto& [down, kind] : stored) store(down, kind);

  PeriodEvidence counted;
  std::string error;
  ASSERT_TRUE(loadPeriodEvidence(file, counted, error)) << error;
  PeriodEvidence kept;
  kept.addOutages(evidence::EvidenceReader(file).outages(0, 550'000));
  kept.finish();
  // Written after the period was read, in the middle of it (the clock set back since).
  store(250'000, Kind::TimeOut);
  EXPECT_EQ(counted.outages().size(), 3u);
  EXPECT_TRUE(counted.timeOuts().empty());
  EXPECT_EQ(counted.shortCuts(), 5);

  EXPECT_EQ(kept.timeOuts().size(), 5u);

  const auto listed = [&file](const PeriodEvidence& line) {
    std::vector<std::pair<evidence::UnixMs, Kind>> found;
    forEachPeriodOutage(file, line, [&found](const evidence::OutageRecord& outage) {
      found.emplace_back(outage.detectedDownAt, outage.kind);
    });
    return found;
  };
  EXPECT_EQ(listed(counted), stored);
  EXPECT_EQ(listed(kept), stored);
}

}  // namespace
}  // namespace kvz::report
