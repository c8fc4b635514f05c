/*
 * Checks how a log's history becomes chart bars and how the axis labels below them are spaced.
 * historyOver feeds made-up lines into an ActivityHistory, and chartData turns it into bars by
 * day, week or month, here for 3, 100 and 800 days. The axis tests need no history: they give
 * axisLabels plain numbers and check the positions it returns. The day and week tests set the
 * French locale first, as they expect French dates.
 */
#include "report/chart_data.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

// Holds two outages, 60 s at 09:00 on the first day and 30 s about 08:00 on the last. It needs at
// least 2 days: with 1, the second outage would begin an hour before the first and the lines would
// go back in time.
ActivityHistory historyOver(CalendarDate first, int days) {
  ActivityHistory history;
  const Moment begin = momentAt(dayFromCivil(first), 8 * 3600);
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
  // The first bar bears the Monday of its week, which here comes before the period's first day.
  EXPECT_EQ(data.bars.front().label, "10/12/2012");
  std::int64_t outages = 0;
  for (const ChartBar& bar : data.bars) outages += bar.outages;
  EXPECT_EQ(outages, 2);
}

TEST(ChartData, YearsAreGroupedByMonth) {
  // Day 800 is 21 February 2015: 1 month of 2012, 24 of 2013 and 2014 and 2 of 2015 make 27 bars.
  const ChartData data = chartData(historyOver({2012, 12, 14}, 800));
  EXPECT_EQ(data.grouping, ChartGrouping::Month);
  EXPECT_EQ(data.bars.front().label, "12/2012");
  EXPECT_EQ(data.bars.size(), 27u);  // December 2012 to February 2015
}

TEST(ChartData, NothingToDrawWithoutDays) {
  EXPECT_TRUE(chartData(ActivityHistory()).bars.empty());
}

struct AxisCase {
  const char* name;
  std::size_t bars;
  double labelWidth;
};

void PrintTo(const AxisCase& c, std::ostream* out) {
  *out << c.name;
}

class AxisLabels : public ::testing::TestWithParam<AxisCase> {};

// The first label used to be pushed right by the plot's edge onto the second.
TEST_P(AxisLabels, NeverOverlapAndStayWithinThePlot) {
  constexpr double kLeft = 50;
  constexpr double kWidth = 600;
  constexpr double kGap = 10;
  const auto labels = axisLabels(GetParam().bars, kLeft, kWidth, GetParam().labelWidth, kGap);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front().bar, 0u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_GE(labels[i].left, kLeft);
    // The tolerance absorbs rounding for a label set flush against the right edge, 50 + 600 = 650.
    EXPECT_LE(labels[i].left + GetParam().labelWidth, kLeft + kWidth + 1e-9);
    if (i > 0) {
      // With labels of 70 and a gap of 10 at most 7 fit, 7 * 70 + 6 * 10 = 550, so 31 or 106 bars
      // cannot have one each.
      EXPECT_GE(labels[i].left, labels[i - 1].left + GetParam().labelWidth + kGap);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Axes, AxisLabels,
                         ::testing::Values(AxisCase{"FewWideBars", 3, 80},
                                           AxisCase{"ADayOfBarsPerLabel", 31, 70},
                                           AxisCase{"LabelsWiderThanTwoBars", 62, 45},
                                           AxisCase{"ManyNarrowBars", 106, 70},
                                           AxisCase{"OneBar", 1, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
