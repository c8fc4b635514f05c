// Each outage of kvz.log finds its record in kvz.db by the second it was detected.
#include "report/outage_matching.h"

#include <gtest/gtest.h>

#include "report/civil_date.h"
#include "report/report_evidence.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

using evidence::OutageKind;

// The log's down moment, and the database's outages as offsets from it in milliseconds.
struct MatchCase {
  const char* name;
  std::vector<std::pair<std::int64_t, OutageKind>> records;
  std::optional<std::size_t> expected;  // the index of the matching record
};

void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name;
}

class OutageMatchingTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(OutageMatchingTest, FindsTheRecordDetectedInTheSameSecond) {
  const MatchCase& c = GetParam();
  const Moment logDown = 1355472010;  // 2012-12-14 08:00:10 UTC
  std::vector<evidence::OutageRecord> records;
  for (const auto& [offset, kind] : c.records) {
    evidence::OutageRecord record;
    record.kind = kind;
    record.detectedDownAt = logDown * 1000 + offset;
    records.push_back(record);
  }
  EXPECT_EQ(matchingOutage(records, logDown), c.expected);
}

const MatchCase kMatchCases[] = {
    {"SameSecondLate", {{999, OutageKind::Outage}}, 0},
    {"SameSecondStart", {{0, OutageKind::Outage}}, 0},
    {"TwoSecondsLater", {{2999, OutageKind::Outage}}, 0},
    {"TwoSecondsEarlier", {{-2000, OutageKind::Outage}}, 0},
    {"ThreeSecondsLaterIsAnotherOutage", {{3000, OutageKind::Outage}}, std::nullopt},
    {"ThreeSecondsEarlierIsAnotherOutage", {{-2001, OutageKind::Outage}}, std::nullopt},
    {"NearestOfTwo", {{-2000, OutageKind::Outage}, {1500, OutageKind::Outage}}, 1},
    {"TimeOutNeverMatches", {{300, OutageKind::TimeOut}}, std::nullopt},
    {"OngoingAtStopNeverMatches", {{300, OutageKind::OngoingAtStop}}, std::nullopt},
    {"TimeOutBesideTheOutage", {{-1000, OutageKind::TimeOut}, {1200, OutageKind::Outage}}, 1},
    {"EmptyDatabase", {}, std::nullopt},
    {"OthersFarAway",
     {{-60000, OutageKind::Outage}, {400, OutageKind::Outage}, {60000, OutageKind::Outage}},
     1},
};

INSTANTIATE_TEST_SUITE_P(Records, OutageMatchingTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When the clock goes back, 02:30 happens twice and the log's text reads as the first: an
// outage detected at the second 02:30 is still found.
TEST(OutageMatching, FindsAnOutageOfTheRepeatedHour) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const DayNumber day = dayFromCivil({2012, 10, 28});
  const Moment first = momentAt(day, 2 * 3600 + 30 * 60);
  const auto second = repeatedLater(first);
  ASSERT_TRUE(second);
  evidence::OutageRecord record;
  record.detectedDownAt = *second * 1000 + 250;
  EXPECT_EQ(matchingOutage({record}, first), std::optional<std::size_t>(0));
}

// An outage across midnight cut by --from: the log wrote its whole down moment, before the
// period, and the database's record of it is still found.
TEST(ReportEvidence, AnOutageCutByThePeriodFindsItsRecord) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const DayNumber fifteenth = dayFromCivil({2012, 12, 15});
  const Moment down = momentAt(fifteenth - 1, 23 * 3600 + 59 * 60 + 50);
  ActivityHistory history(ReportPeriod{fifteenth, std::nullopt});
  history.addLine({LineKind::Start, down - 600, down - 600});
  history.addLine({LineKind::Outage, down, down + 30});
  history.addLine({LineKind::Stop, down + 600, down + 600});
  history.finish();

  evidence::OutageRecord record;
  record.detectedDownAt = down * 1000 + 400;
  record.detectedUpAt = (down + 30) * 1000 + 420;
  record.unansweredSeconds.add(evidence::OutageCause::Provider, 30);
  PeriodEvidence line(history.period());
  line.addOutages({record});
  line.finish();
  const ReportEvidence evidence(history, std::move(line), "kvz.db");
  ASSERT_NE(evidence.recordOf(1), nullptr);
  EXPECT_EQ(evidence.causes().byCause.of(evidence::OutageCause::Provider), 1);
  EXPECT_TRUE(evidence.outagesMissingFromLog().empty());
}

}  // namespace
}  // namespace kvz::report
