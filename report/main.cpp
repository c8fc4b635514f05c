// kvz-report: turns kvz.log into a report to show the internet provider.
#include <QGuiApplication>
#include <clocale>
#include <ctime>
#include <iostream>

#include "report/line_parser.h"
#include "report/log_analysis.h"
#include "report/outage_chart.h"
#include "report/outage_csv_writer.h"
#include "report/report_options.h"
#include "report/report_pdf.h"
#include "report/report_summary.h"

namespace {

constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

int failWith(const std::string& message, int code) {
  std::cerr << "kvz-report : " << message << std::endl;
  return code;
}

std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const std::size_t size = std::strftime(text, sizeof text, "%x à %X", &local);
  return std::string(text, size);
}

// The drawings need Qt's font and paint machinery, but never a screen.
int writeDrawings(int argc, char** argv, const kvz::report::ReportOptions& options,
                  const kvz::report::ActivityHistory& history) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  std::string error;
  if (!options.pdfPath.empty()) {
    const kvz::report::PdfReportDetails details{options.logPath, options.target, nowText()};
    if (!kvz::report::writePdfReport(options.pdfPath, history, details, error)) {
      return failWith(error, kExitFileError);
    }
    std::cout << "Rapport PDF écrit : " << options.pdfPath << std::endl;
  }
  if (!options.pngPath.empty()) {
    if (!kvz::report::writeChartPng(options.pngPath, history, error)) {
      return failWith(error, kExitFileError);
    }
    std::cout << "Graphique PNG écrit : " << options.pngPath << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kvz::report::ReportOptions options;
  const std::string optionError =
      kvz::report::parseReportOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!optionError.empty()) {
    failWith(optionError, kExitUsage);
    std::cerr << "Essayez « kvz-report --help »." << std::endl;
    return kExitUsage;
  }
  if (options.help) {
    std::cout << kvz::report::usageText();
    return 0;
  }

  kvz::report::LogFileReader reader(options.logPath, kvz::report::LineParser::kMaxLineBytes);
  if (!reader.open()) return failWith(reader.error(), kExitFileError);

  kvz::report::OutageCsvWriter csv;
  kvz::report::ActivityHistory::OutageHandler onOutage;
  if (!options.csvPath.empty()) {
    if (!csv.open(options.csvPath)) return failWith(csv.error(), kExitFileError);
    onOutage = [&csv](const kvz::report::LogLine& outage) { csv.addOutage(outage); };
  }
  kvz::report::ActivityHistory history(options.period, onOutage);
  try {
    if (!kvz::report::readLog(reader, history)) return failWith(reader.error(), kExitFileError);
  } catch (const std::exception& error) {  // the C library lacks the Windows-1252 converter
    return failWith(error.what(), kExitFileError);
  }
  if (!options.csvPath.empty() && !csv.close()) return failWith(csv.error(), kExitFileError);

  std::cout << kvz::report::summaryText(history, options.logPath);
  if (!options.csvPath.empty()) std::cout << "Fichier CSV écrit : " << options.csvPath << "\n";
  std::cout.flush();

  if (options.pdfPath.empty() && options.pngPath.empty()) return 0;
  return writeDrawings(argc, argv, options, history);
}
