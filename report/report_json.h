#pragma once

#include <string>

#include "report/activity_history.h"
#include "report/report_evidence.h"

namespace kvz::report {

struct JsonReportDetails {
  std::string logName;  // as given
  std::string target;   // empty when not given
};

// The whole report for scripts, as JSON (UTF-8, described by docs/kvz-report.schema.json): the
// period and totals, the sessions, every outage with its cause and the probes' bounds, the
// outages only the database holds, and the days with their short cuts, round trips and loss.
// Moments are local times with their UTC offset (ISO 8601), the bounds to the millisecond.
// The database is named databaseName (read only with evidence). Written whole or not at all
// (OutputFile); false with a French error message.
bool writeJsonReport(const std::string& path, const ActivityHistory& history,
                     const ReportEvidence* evidence, const std::string& databaseName,
                     const JsonReportDetails& details, std::string& error);

}  // namespace kvz::report
