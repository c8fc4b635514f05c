/*
 * Turns the per-day activity of a history into chart bars and places the labels under them. The
 * number of days covered picks the grouping; the same pair of group functions then gives each bar
 * its start and end, so bars follow one another without gap or overlap. Label placement works on
 * widths alone.
 */
#include "report/chart_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/locale_text.h"

namespace kvz::report {

namespace {

// Weeks begin on Monday; 1970-01-01 was a Thursday, so day 4 was a Monday.
DayNumber mondayOnOrBefore(DayNumber day) {
  // The remainder is brought back to 0..6 because C++ keeps its sign: day 0 gives -4, then 3, so
  // its week starts on day -3.
  const int sinceMonday = ((day - 4) % 7 + 7) % 7;
  return day - sinceMonday;
}

DayNumber firstOfMonth(DayNumber day) {
  CalendarDate date = civilFromDay(day);
  date.day = 1;
  return dayFromCivil(date);
}

DayNumber groupStart(ChartGrouping grouping, DayNumber day) {
  switch (grouping) {
    case ChartGrouping::Week:
      return mondayOnOrBefore(day);
    case ChartGrouping::Month:
      return firstOfMonth(day);
    case ChartGrouping::Day:
      break;
  }
  return day;
}

// The start must already be the first day of its group: a month's start has day 1, a date that
// exists in the next month too.
DayNumber nextGroupStart(ChartGrouping grouping, DayNumber start) {
  switch (grouping) {
    case ChartGrouping::Week:
      return start + 7;
    case ChartGrouping::Month: {
      CalendarDate date = civilFromDay(start);
      date.month = date.month == 12 ? 1 : date.month + 1;
      if (date.month == 1) ++date.year;
      return dayFromCivil(date);
    }
    case ChartGrouping::Day:
      break;
  }
  return start + 1;
}

std::string monthLabel(DayNumber day) {
  const CalendarDate date = civilFromDay(day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%04d", date.month, date.year);
  return text;
}

}  // namespace

ChartData chartData(const ActivityHistory& history) {
  ChartData data;
  const auto& days = history.days();
  if (days.empty()) return data;
  const DayNumber first = days.begin()->first;
  const DayNumber last = days.rbegin()->first;
  // Both end days count: 62 days still give daily bars, 63 to 742 weekly ones, more than that
  // monthly ones.
  const int span = last - first + 1;
  data.grouping = span <= kMaxDailyBars        ? ChartGrouping::Day
                  : span <= kMaxWeeklyBars * 7 ? ChartGrouping::Week
                                               : ChartGrouping::Month;
  for (DayNumber start = groupStart(data.grouping, first); start <= last;
       start = nextGroupStart(data.grouping, start)) {
    ChartBar bar;
    bar.firstDay = start;
    bar.label = data.grouping == ChartGrouping::Month ? monthLabel(start) : dayText(start);
    const DayNumber end = nextGroupStart(data.grouping, start);
    for (auto it = days.lower_bound(start); it != days.end() && it->first < end; ++it) {
      bar.outages += it->second.outages;
      bar.downSeconds += it->second.downSeconds;
    }
    data.bars.push_back(std::move(bar));
  }
  return data;
}

std::vector<AxisLabel> axisLabels(std::size_t bars, double plotLeft, double plotWidth,
                                  double labelWidth, double gap) {
  std::vector<AxisLabel> labels;
  if (bars == 0 || labelWidth > plotWidth) return labels;
  const double slot = plotWidth / double(bars);
  const auto every = std::max<std::size_t>(1, std::size_t(std::ceil((labelWidth + gap) / slot)));
  double freeFrom = plotLeft;  // where the next label may begin
  for (std::size_t bar = 0; bar < bars; bar += every) {
    const double centred = plotLeft + slot * (double(bar) + 0.5) - labelWidth / 2;
    const double left = std::clamp(centred, plotLeft, plotLeft + plotWidth - labelWidth);
    // For 10 bars over a width of 100, labels of 25 and a gap of 5, every third bar is tried. Bar
    // 0 takes 0 to 25, so bar 3 at 22.5 is dropped, bar 6 fits at 52.5, and bar 9, held back to
    // 75, is dropped.
    if (left < freeFrom) continue;
    labels.push_back({bar, left});
    freeFrom = left + labelWidth + gap;
  }
  return labels;
}

}  // namespace kvz::report
