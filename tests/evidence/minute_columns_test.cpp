// Minutes reduced to columns, as the history's chart and kvz-watch's page both reduce them:
// never more points than asked, and nothing a user looks for lost on the way (the extremes of
// the round trip, every lost minute); and the compact minute a chart holds keeps what kvz.db
// stores.
#include "evidence/minute_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "evidence/compact_minute.h"

namespace kvz::evidence {
namespace {

constexpr UnixMs kMinute = 60'000;
constexpr UnixMs kStart = 1'765'843'200'000;  // a whole UTC minute

MinuteRecord minuteAt(UnixMs start, double roundTrip, int lost) {
  MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = lost;
  if (lost < 60) {
    minute.roundTripMinMs = roundTrip - 1;
    minute.roundTripMedianMs = roundTrip;
    minute.roundTripMaxMs = roundTrip + 1;
  }
  return minute;
}

// A page's points: runs of whole minutes within a budget.
std::vector<MinuteColumn> pagePoints(const std::vector<MinuteRecord>& minutes, UnixMs from,
                                     UnixMs to, std::size_t maxPoints) {
  auto reduction = MinuteColumns::ofWholeMinutes(from, to, maxPoints, minutes.size());
  for (const MinuteRecord& minute : minutes) reduction.add(minute);
  return reduction.filledColumns();
}

struct ReductionCase {
  const char* name;
  int minutes;   // one record a minute from kStart...
  int gapEvery;  // ...but none every gapEvery-th (0: no gap)
  std::size_t maxPoints;
  UnixMs fromOffset;  // the page's range may begin within a minute
};

class MinuteReductionTest : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(MinuteReductionTest, KeepsExtremesAndEveryLostMinuteWithinTheBudget) {
  const ReductionCase& c = GetParam();
  std::mt19937 random(42);
  std::vector<MinuteRecord> minutes;
  for (int i = 0; i < c.minutes; ++i) {
    if (c.gapEvery > 0 && i % c.gapEvery == 0) continue;
    // Rare lost minutes, and a few very slow ones, as on a real line.
    const int lost = random() % 97 == 0 ? int(random() % 61) : 0;
    const double roundTrip = random() % 211 == 0 ? 900.0 + random() % 100 : 10.0 + random() % 20;
    minutes.push_back(minuteAt(kStart + i * kMinute, roundTrip, lost));
  }
  const UnixMs from = kStart - c.fromOffset;
  const UnixMs to = kStart + c.minutes * kMinute;
  const std::vector<MinuteColumn> points = pagePoints(minutes, from, to, c.maxPoints);

  ASSERT_LE(points.size(), c.maxPoints);
  if (minutes.size() <= c.maxPoints) {
    EXPECT_EQ(points.size(), minutes.size());
  }
  int sent = 0, lost = 0, counted = 0;
  std::optional<double> lowest, highest;
  for (const MinuteColumn& point : points) {
    sent += point.echoesSent;
    lost += point.echoesLost;
    counted += point.minutes;
    EXPECT_LT(point.firstStart, point.lastEnd);
    if (point.roundTripMinMs) lowest = std::min(lowest.value_or(1e9), *point.roundTripMinMs);
    if (point.roundTripMaxMs) highest = std::max(highest.value_or(0), *point.roundTripMaxMs);
  }
  for (std::size_t i = 1; i < points.size(); ++i)
    EXPECT_LE(points[i - 1].lastEnd, points[i].firstStart);
  int sentBefore = 0, lostBefore = 0;
  std::optional<double> lowestBefore, highestBefore;
  for (const MinuteRecord& minute : minutes) {
    sentBefore += minute.echoesSent;
    lostBefore += minute.echoesLost;
    if (minute.roundTripMinMs)
      lowestBefore = std::min(lowestBefore.value_or(1e9), *minute.roundTripMinMs);
    if (minute.roundTripMaxMs)
      highestBefore = std::max(highestBefore.value_or(0), *minute.roundTripMaxMs);
    // Each lost minute lies in a point that shows a loss.
    if (minute.echoesLost == 0) continue;
    const auto point = std::find_if(points.begin(), points.end(), [&](const MinuteColumn& p) {
      return p.firstStart <= minute.minuteStart && minute.minuteStart < p.lastEnd;
    });
    ASSERT_NE(point, points.end());
    EXPECT_GT(point->lostMinutes, 0);
  }
  // Each minute counted once, in one point only.
  EXPECT_EQ(counted, int(minutes.size()));
  EXPECT_EQ(sent, sentBefore);
  EXPECT_EQ(lost, lostBefore);
  EXPECT_EQ(lowest, lowestBefore);
  EXPECT_EQ(highest, highestBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinuteReductionTest,
    ::testing::Values(ReductionCase{"FitsUnreduced", 120, 0, 2000, 0},
                      ReductionCase{"ExactlyTheBudget", 2000, 0, 2000, 0},
                      ReductionCase{"OneOverTheBudget", 2001, 0, 2000, 0},
                      ReductionCase{"ThirtyDaysToTwoThousand", 30 * 1440, 0, 2000, 0},
                      ReductionCase{"ThirtyDaysWithGapsToTwoThousand", 30 * 1440, 7, 2000, 0},
                      ReductionCase{"ADayToOnePoint", 1440, 0, 1, 0},
                      ReductionCase{"ADayToSeven", 1440, 3, 7, 0},
                      ReductionCase{"ADayFromWithinAMinute", 1440, 0, 7, 25'000},
                      ReductionCase{"AWeekFromWithinAMinute", 7 * 1440, 5, 500, 59'999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinuteReduction, NoMinutesGiveNoPoint) {
  EXPECT_TRUE(pagePoints({}, kStart, kStart + 3600 * 1000, 100).empty());
  EXPECT_TRUE(minuteColumns({}, kStart, kStart + 3600 * 1000, 100).at(0).minutes == 0);
}

TEST(MinuteReduction, ALongStretchWithFewMinutesHoldsOnlyThem) {
  // A year asked for with a budget the three minutes fit in: one point a minute, and only
  // three points held, not one per minute of the year.
  const std::vector<MinuteRecord> minutes = {minuteAt(kStart, 20, 0),
                                             minuteAt(kStart + 200 * 86'400'000LL, 30, 1),
                                             minuteAt(kStart + 300 * 86'400'000LL, 40, 0)};
  const auto points = pagePoints(minutes, kStart, kStart + 365 * 86'400'000LL, 10);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].firstStart, kStart + 200 * 86'400'000LL);
  EXPECT_EQ(points[1].lastEnd, kStart + 200 * 86'400'000LL + kMinute);
  EXPECT_EQ(points[1].lostMinutes, 1);
  EXPECT_EQ(points[2].roundTripMedianMs, 40);
}

// A chart's columns: the runs, column by column, hold what each column's minutes give (the
// reference below reduces each column on its own), and columns alike are held once.
struct ColumnsCase {
  const char* name;
  UnixMs fromOffset;  // from kStart
  UnixMs span;
  int columns;
  int keepFrom;  // keepOnly
  int keepTo;
  std::size_t mostRuns;  // at most this many runs
};

class ChartColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(ChartColumnsTest, RunsHoldWhatEachColumnsMinutesGive) {
  const ColumnsCase& c = GetParam();
  // An hour of minutes, one in five missing, with round trips and losses that differ.
  std::vector<CompactMinute> minutes;
  for (int i = 0; i < 60; ++i) {
    if (i % 5 == 3) continue;
    minutes.push_back(CompactMinute::of(
        minuteAt(kStart + i * kMinute, 10.0 + (i * 7) % 23, i % 4 == 0 ? i % 7 : 0)));
  }
  const UnixMs from = kStart + c.fromOffset;
  const UnixMs to = from + c.span;
  MinuteColumns reduction(from, to, c.columns);
  reduction.keepOnly(c.keepFrom, c.keepTo);
  for (const CompactMinute& minute : minutes) reduction.add(minute);
  const std::vector<ColumnRun> runs = reduction.runs(c.keepFrom, c.keepTo);
  EXPECT_LE(runs.size(), c.mostRuns);

  std::vector<std::optional<MinuteColumn>> held(std::size_t(c.columns));
  int last = -1;
  for (const ColumnRun& run : runs) {
    ASSERT_LT(last, run.first);
    ASSERT_LT(run.first, run.end);
    for (int column = run.first; column < run.end; ++column) held[std::size_t(column)] = run.column;
    last = run.end - 1;
  }
  const double msPerColumn = double(c.span) / c.columns;
  const auto columnOf = [&](UnixMs moment) {
    return std::clamp(int(double(moment - from) / msPerColumn), 0, c.columns - 1);
  };
  for (int column = 0; column < c.columns; ++column) {
    std::vector<const CompactMinute*> in;
    for (const CompactMinute& minute : minutes) {
      const UnixMs start = minute.minuteStart();
      if (start + kMinute <= from || start >= to) continue;
      if (columnOf(std::max(start, from)) <= column &&
          column <= columnOf(std::min(start + kMinute, to) - 1))
        in.push_back(&minute);
    }
    const bool kept = column >= c.keepFrom && column < c.keepTo;
    SCOPED_TRACE(column);
    ASSERT_EQ(held[std::size_t(column)].has_value(), kept && !in.empty());
    if (!held[std::size_t(column)]) continue;
    const MinuteColumn& got = *held[std::size_t(column)];
    EXPECT_EQ(got.minutes, int(in.size()));
    EXPECT_EQ(got.firstStart, in.front()->minuteStart());
    EXPECT_EQ(got.lastEnd, in.back()->minuteStart() + kMinute);
    int lost = 0;
    double lowest = 1e9, highest = 0;
    std::vector<double> medians;
    for (const CompactMinute* minute : in) {
      lost += minute->echoesLost;
      lowest = std::min(lowest, *minute->roundTripMinMs());
      highest = std::max(highest, *minute->roundTripMaxMs());
      medians.push_back(*minute->roundTripMedianMs());
    }
    std::sort(medians.begin(), medians.end());
    EXPECT_EQ(got.echoesLost, lost);
    EXPECT_EQ(got.roundTripMinMs, lowest);
    EXPECT_EQ(got.roundTripMaxMs, highest);
    EXPECT_EQ(got.roundTripMedianMs, medians[medians.size() / 2]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChartColumnsTest,
    ::testing::Values(
        // Ten minutes over 1,898 columns: a minute spans 189.8 of them.
        ColumnsCase{"TenMinutesZoomedIn", 25 * kMinute + 7'000, 10 * kMinute, 1898, 0, 1898, 20},
        ColumnsCase{"TenMinutesInPart", 25 * kMinute + 7'000, 10 * kMinute, 1898, 150, 420, 5},
        ColumnsCase{"AnHourOverFewerColumns", -90'000, 62 * kMinute, 45, 0, 45, 45},
        ColumnsCase{"TwoMinutesEachSharingAColumn", 30'000, 5 * kMinute, 7, 0, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompactMinuteTest, KeepsWhatTheDatabaseStores) {
  MinuteRecord record = minuteAt(kStart + 3 * kMinute, 12.345, 2);
  record.roundTripP95Ms = 14.5;
  record.gatewayLost = 3;
  record.lookupFailures = 1;
  const CompactMinute compact = CompactMinute::of(record);
  EXPECT_EQ(compact.minuteStart(), record.minuteStart);
  EXPECT_EQ(compact.echoesSent, 60);
  EXPECT_EQ(compact.echoesLost, 2);
  EXPECT_EQ(compact.gatewayLost, 3);
  EXPECT_EQ(compact.lookupFailures, 1);
  // To the microsecond, as kvz.db keeps them.
  EXPECT_DOUBLE_EQ(*compact.roundTripMinMs(), 11.345);
  EXPECT_DOUBLE_EQ(*compact.roundTripMedianMs(), 12.345);
  EXPECT_DOUBLE_EQ(*compact.roundTripP95Ms(), 14.5);
  EXPECT_DOUBLE_EQ(*compact.roundTripMaxMs(), 13.345);

  // A minute without an answered echo has no round trip; one before 1970 keeps its start.
  const CompactMinute silent = CompactMinute::of(minuteAt(-5 * kMinute, 0, 60));
  EXPECT_FALSE(silent.roundTripMedianMs());
  EXPECT_FALSE(silent.roundTripMinMs());
  EXPECT_EQ(silent.minuteStart(), -5 * kMinute);
  // Beyond what a minute of one probe a second holds: bounded, not wrapped.
  MinuteRecord huge = minuteAt(kStart, 0, 0);
  huge.echoesSent = 70'000;
  huge.roundTripMaxMs = 1e10;
  const CompactMinute bounded = CompactMinute::of(huge);
  EXPECT_EQ(bounded.echoesSent, 65'535);
  EXPECT_GT(*bounded.roundTripMaxMs(), 4'000'000.0);
}

}  // namespace
}  // namespace kvz::evidence
