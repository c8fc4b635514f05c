#pragma once

#include <string>
#include <vector>

#include "report/activity_history.h"

namespace kvz::report {

// The French sentences and table cells a report is made of, shared by the terminal summary
// and the PDF so both always say the same.

std::string plural(std::int64_t count, const std::string& one, const std::string& many);

std::string periodText(const ActivityHistory& history);
// Empty when --from and --to were not given.
std::string requestedPeriodText(const ReportPeriod& period);
// Sessions (with one indented line per session that ended unknown), monitored time, outages,
// downtime, availability, longest outage.
std::vector<std::string> totalsLines(const ActivityHistory& history);
// One line per session that ended unknown (at most the few the history notes).
std::vector<std::string> unknownEndLines(const ActivityHistory& history);

struct DayRow {
  std::string date;
  std::string outages;
  std::string downtime;
  std::string longest;
  std::string monitored;
};
std::vector<std::string> dayTableHeadings();
std::vector<DayRow> dayRows(const ActivityHistory& history);

// The days with the most downtime (then the most outages), worst first; days without outage
// are never among them.
std::vector<DayNumber> worstDays(const ActivityHistory& history, std::size_t count);
std::string worstDayText(DayNumber day, const DayActivity& activity);

std::string badLinesText(const ActivityTotals& totals);
// Said when nothing could be read: the dates are probably in another locale's format.
std::string formatHintText();

}  // namespace kvz::report
