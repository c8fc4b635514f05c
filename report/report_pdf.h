#pragma once

#include <string>

#include "report/activity_history.h"
#include "report/report_evidence.h"

namespace kvz::report {

struct PdfReportDetails {
  std::string logName;      // the log the report was made from, as given
  std::string target;       // the watched host if the user named it; kvz.log does not hold it
  std::string generatedAt;  // date and time of the report, in the user's formats
};

// The printable report for the ISP, A4: the period and target, the totals, the worst days
// and the chart on the first page, then the table per day, the list of the outages (when
// there are few enough to print) and a timeline of every outage, one row per day. With the
// database: who is responsible and the short cuts on the first page, round trips and loss in the
// table per day, the cause and real length in the list, and a page of latency and loss. Drawn
// with Qt's PDF writer; needs a QGuiApplication. False with a French error message on failure.
bool writePdfReport(const std::string& path, const ActivityHistory& history,
                    const ReportEvidence* evidence, const PdfReportDetails& details,
                    std::string& error);

}  // namespace kvz::report
