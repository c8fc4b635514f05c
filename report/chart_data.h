#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/activity_history.h"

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

}  // namespace kvz::report
