#pragma once

#include <string>
#include <vector>

#include "report/report_period.h"

namespace kvz::report {

struct ReportOptions {
  std::string logPath = "kvz.log";  // kvz writes its log in its working directory
  bool logNamed = false;            // the user named the log (a pipe is then read too)
  std::string csvPath;
  std::string jsonPath;
  std::string dbPath;  // named with --db; empty: kvz.db beside the log, when there is one
  std::string pdfPath;
  std::string pngPath;
  std::string target;
  std::string locale;    // the locale whose formats the log was written in; empty: LC_TIME's
  std::string timeZone;  // the zone the log was written in (an IANA name); empty: the machine's
  ReportPeriod period;
  bool help = false;
  bool version = false;
};

// Reads the command line (without the program name). Dates are read with the current
// locale, so setlocale must have run. Returns an empty text, or what is wrong in French.
std::string parseReportOptions(const std::vector<std::string>& arguments, ReportOptions& options);

std::string usageText();
std::string versionText();

}  // namespace kvz::report
