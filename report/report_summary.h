#pragma once

#include <string>

#include "report/activity_history.h"
#include "report/report_evidence.h"

namespace kvz::report {

// The report for the terminal: period, totals, the table per day, the worst days and the
// count of lines that could not be read. UTF-8, lines ended by LF. With the database: who is
// responsible, the short cuts, and the table per day with its round trips and loss.
std::string summaryText(const ActivityHistory& history, const std::string& logName,
                        const ReportEvidence* evidence = nullptr);

}  // namespace kvz::report
