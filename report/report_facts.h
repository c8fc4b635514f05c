#pragma once

#include <string>
#include <vector>

#include "logformat/log_time_format.h"
#include "report/activity_history.h"
#include "report/report_evidence.h"

namespace kvz::report {

// The French sentences and table cells a report is made of, shared by the terminal summary
// and the PDF so both always say the same.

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
  std::vector<std::string> evidence;  // with the database: the cells of dayEvidenceHeadings
};
std::vector<std::string> dayTableHeadings();
std::vector<DayRow> dayRows(const ActivityHistory& history,
                            const ReportEvidence* evidence = nullptr);

// How many of the worst days the summary and the PDF name.
inline constexpr std::size_t kWorstDays = 5;
// The days with the most downtime (then the most outages), worst first; days without outage
// are never among them.
std::vector<DayNumber> worstDays(const ActivityHistory& history, std::size_t count);
std::string worstDayText(DayNumber day, const DayActivity& activity);

// The outages a printed report lists, each with its number in time order: all of them, or when
// there are more than a printable document holds (a few thousand make a hundred pages; a log of
// years may hold a million), the longest of them, still in time order.
inline constexpr std::size_t kMaxPrintedOutages = 2000;
struct NumberedOutage {
  std::int64_t number = 0;  // 1 for the first outage of the period
  OutageSpan outage;
};
std::vector<NumberedOutage> printedOutages(const ActivityHistory& history,
                                           std::size_t maxCount = kMaxPrintedOutages);
// The sentence above a list that holds only the longest outages; empty when it holds them all.
std::string printedOutagesNote(const ActivityHistory& history, std::size_t printed);

// Said under the table per day when its counts add up to more than the total; empty otherwise.
std::string dayCountNote(const ActivityHistory& history);
// The count of suspect lines and one line for each of the first few; empty when there are none.
std::vector<std::string> suspectLines(const ActivityHistory& history);
std::string badLinesText(const ActivityTotals& totals);
// Said when nothing could be read: the dates are probably in another locale's format.
std::string formatHintText(const logformat::LogTimeFormat& readFormat);

}  // namespace kvz::report
