#pragma once

#include <string>
#include <vector>

#include "report/report_period.h"

namespace kvz::report {

struct ReportOptions {
  std::string logPath = "kvz.log";  // kvz writes its log in its working directory
  std::string csvPath;
  std::string pdfPath;
  std::string pngPath;
  std::string target;
  ReportPeriod period;
  bool help = false;
};

// Reads the command line (without the program name). Dates are read with the current
// locale, so setlocale must have run. Returns an empty text, or what is wrong in French.
std::string parseReportOptions(const std::vector<std::string>& arguments, ReportOptions& options);

std::string usageText();

}  // namespace kvz::report
