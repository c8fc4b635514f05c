#include "report/chart_data.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

ActivityHistory historyOver(CivilDate first, int days) {
  ActivityHistory history;
  const Moment begin = startOfDay(dayFromCivil(first)) + 8 * 3600;
  history.addLine({LineKind::Start, begin, begin});
  history.addLine({LineKind::Outage, begin + 3600, begin + 3660});
  const Moment end = begin + static_cast<Moment>(days - 1) * kSecondsPerDay;
  history.addLine({LineKind::Outage, end, end + 30});
  history.addLine({LineKind::Stop, end + 60, end + 60});
  history.finish();
  return history;
}

TEST(ChartData, ShortPeriodHasOneBarPerDayEvenWithoutOutage) {
  testing::ScopedLocale locale(testing::kFrench);
  const ChartData data = chartData(historyOver({2012, 12, 14}, 3));
  EXPECT_EQ(data.grouping, ChartGrouping::Day);
  ASSERT_EQ(data.bars.size(), 3u);
  EXPECT_EQ(data.bars[0].label, "14/12/2012");
  EXPECT_EQ(data.bars[0].outages, 1);
  EXPECT_EQ(data.bars[0].downSeconds, 60);
  EXPECT_EQ(data.bars[1].outages, 0);
  EXPECT_EQ(data.bars[2].downSeconds, 30);
}

TEST(ChartData, SeveralMonthsAreGroupedByWeekFromMonday) {
  testing::ScopedLocale locale(testing::kFrench);
  const ChartData data = chartData(historyOver({2012, 12, 14}, 100));  // a Friday
  EXPECT_EQ(data.grouping, ChartGrouping::Week);
  EXPECT_EQ(data.bars.front().label, "10/12/2012");
  std::int64_t outages = 0;
  for (const ChartBar& bar : data.bars) outages += bar.outages;
  EXPECT_EQ(outages, 2);
}

TEST(ChartData, YearsAreGroupedByMonth) {
  const ChartData data = chartData(historyOver({2012, 12, 14}, 800));
  EXPECT_EQ(data.grouping, ChartGrouping::Month);
  EXPECT_EQ(data.bars.front().label, "12/2012");
  EXPECT_EQ(data.bars.size(), 27u);  // December 2012 to February 2015
}

TEST(ChartData, NothingToDrawWithoutDays) {
  EXPECT_TRUE(chartData(ActivityHistory()).bars.empty());
}

}  // namespace
}  // namespace kvz::report
