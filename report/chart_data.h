#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/activity_history.h"
#include "report/period_evidence.h"

namespace kvz::report {

// What the chart shows: per day, or per week or month when the period is too long for one
// bar per day to stay readable.
enum class ChartGrouping { Day, Week, Month };

struct ChartBar {
  DayNumber firstDay = 0;
  std::string label;  // the first day's date, or the month for monthly bars
  std::int64_t outages = 0;
  std::int64_t downSeconds = 0;
};

struct ChartData {
  ChartGrouping grouping = ChartGrouping::Day;
  std::vector<ChartBar> bars;  // every group from the first day to the last, even empty ones
};

inline constexpr int kMaxDailyBars = 62;
inline constexpr int kMaxWeeklyBars = 106;

ChartData chartData(const ActivityHistory& history);

// Where the bars' labels go along the axis: every few bars, as many as fit side by side with
// a gap between them, each centred under its bar but kept within the plot; a label that would
// touch the one before it (the first one is pushed right by the plot's edge) is left out.
struct AxisLabel {
  std::size_t bar = 0;
  double left = 0;
};
std::vector<AxisLabel> axisLabels(std::size_t bars, double plotLeft, double plotWidth,
                                  double labelWidth, double gap);

}  // namespace kvz::report
