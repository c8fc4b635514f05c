// The chart's minutes reduced to a number of points: never more points than asked, and nothing
// a user looks for lost on the way (the extremes of the round trip, every lost minute).
#include "web/minute_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kvz::web {
namespace {

using evidence::MinuteRecord;
using evidence::UnixMs;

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

struct ReductionCase {
  const char* name;
  int minutes;   // one record a minute from kStart...
  int gapEvery;  // ...but none every gapEvery-th (0: no gap)
  std::size_t maxPoints;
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
  const UnixMs to = kStart + c.minutes * kMinute;
  const std::vector<ChartPoint> points = reduceMinutes(minutes, kStart, to, c.maxPoints);

  ASSERT_LE(points.size(), c.maxPoints);
  if (minutes.size() <= c.maxPoints) {
    EXPECT_EQ(points.size(), minutes.size());
  }
  int sent = 0, lost = 0, counted = 0;
  std::optional<double> lowest, highest;
  for (const ChartPoint& point : points) {
    sent += point.echoesSent;
    lost += point.echoesLost;
    counted += point.minutes;
    EXPECT_LT(point.begin, point.end);
    if (point.roundTripMinMs) lowest = std::min(lowest.value_or(1e9), *point.roundTripMinMs);
    if (point.roundTripMaxMs) highest = std::max(highest.value_or(0), *point.roundTripMaxMs);
  }
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i - 1].end, points[i].begin);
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
    const auto point = std::find_if(points.begin(), points.end(), [&](const ChartPoint& p) {
      return p.begin <= minute.minuteStart && minute.minuteStart < p.end;
    });
    ASSERT_NE(point, points.end());
    EXPECT_GT(point->lostMinutes, 0);
  }
  EXPECT_EQ(counted, int(minutes.size()));
  EXPECT_EQ(sent, sentBefore);
  EXPECT_EQ(lost, lostBefore);
  EXPECT_EQ(lowest, lowestBefore);
  EXPECT_EQ(highest, highestBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinuteReductionTest,
    ::testing::Values(ReductionCase{"FitsUnreduced", 120, 0, 2000},
                      ReductionCase{"ExactlyTheBudget", 2000, 0, 2000},
                      ReductionCase{"OneOverTheBudget", 2001, 0, 2000},
                      ReductionCase{"ThirtyDaysToTwoThousand", 30 * 1440, 0, 2000},
                      ReductionCase{"ThirtyDaysWithGapsToTwoThousand", 30 * 1440, 7, 2000},
                      ReductionCase{"ADayToOnePoint", 1440, 0, 1},
                      ReductionCase{"ADayToSeven", 1440, 3, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinuteReduction, NoMinutesGiveNoPoint) {
  EXPECT_TRUE(reduceMinutes({}, kStart, kStart + 3600 * 1000, 100).empty());
}

}  // namespace
}  // namespace kvz::web
