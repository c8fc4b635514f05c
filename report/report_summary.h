#pragma once

#include <string>

#include "report/activity_history.h"

namespace kvz::report {

// The report for the terminal: period, totals, the table per day, the worst days and the
// count of lines that could not be read. UTF-8, lines ended by LF.
std::string summaryText(const ActivityHistory& history, const std::string& logName);

}  // namespace kvz::report
