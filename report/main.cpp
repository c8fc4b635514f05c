// kvz-report: turns kvz.log into a report to show the internet provider.
#include <sys/stat.h>

#include <QGuiApplication>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

#include "report/civil_date.h"
#include "report/outage_chart.h"
#include "report/output_file.h"
#include "report/report_files.h"
#include "report/report_options.h"
#include "report/report_pdf.h"
#include "report/report_summary.h"

namespace {

// Exit codes: 1 when a file or standard output fails, 2 when the command itself is wrong. Scripts
// can tell the two apart, so failWith takes the code from its caller.
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

// Hands the code back so that callers can report and leave in one statement, "return
// failWith(...)".
int failWith(const std::string& message, int code) {
  std::cerr << "kvz-report : " << message << std::endl;
  return code;
}

// What the program printed must reach standard output like any file it writes: a full disk or
// a closed pipe is an error, said once, with exit code 1.
int exitAfterPrinting(int code) {
  // Two buffers lie between the program and the descriptor: flushing std::cout passes its text to
  // C's stdout, and fflush then hands it to the system, where a full disk shows up.
  std::cout.flush();
  const int failure = std::cout ? (std::fflush(stdout) == 0 ? 0 : errno) : errno;
  // A stream can be in a failed state while errno holds 0; EIO then stands in, so the message does
  // not end in "Success".
  if (!std::cout || failure != 0) {
    return failWith(std::string("impossible d'écrire la sortie standard : ") +
                        std::strerror(failure != 0 ? failure : EIO),
                    kExitFileError);
  }
  return code;
}

// Uses the process locale and time zone, so it must run after setlocale and after main has applied
// the time zone option. strftime returns 0 when the text does not fit, which gives an empty string
// here.
std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const std::size_t size = std::strftime(text, sizeof text, "%x à %X", &local);
  return std::string(text, size);
}

// The outputs the user asked for, with the option that names each.
std::vector<std::pair<std::string, std::string>> outputs(
    const kvz::report::ReportOptions& options) {
  // The order of this list decides which option outputConflict names first when two outputs share
  // a path.
  std::vector<std::pair<std::string, std::string>> named;
  if (!options.csvPath.empty()) named.emplace_back("--csv", options.csvPath);
  if (!options.jsonPath.empty()) named.emplace_back("--json", options.jsonPath);
  if (!options.pdfPath.empty()) named.emplace_back("--pdf", options.pdfPath);
  if (!options.pngPath.empty()) named.emplace_back("--png", options.pngPath);
  return named;
}

// An output must never be the log or the database being read (a report written over its own
// evidence), nor another output; checked before anything is opened for writing.
std::string outputConflict(const kvz::report::ReportOptions& options,
                           const kvz::report::LogFileReader& log, const std::string& database) {
  // A database that cannot be found has no device and inode to compare, so its check is skipped;
  // the zeroed struct is then never used.
  struct stat databaseStatus {};
  const bool databaseExists = !database.empty() && ::stat(database.c_str(), &databaseStatus) == 0;
  const auto named = outputs(options);
  for (std::size_t i = 0; i < named.size(); ++i) {
    const auto& [option, path] = named[i];
    // The log is identified by the device and inode of the opened file, not by its name, since one
    // file can be reached under several paths.
    if (kvz::report::isSameFile(path, log.device(), log.inode())) {
      return "« " + path + " » (" + option +
             ") est le journal à lire : kvz-report n'écrit jamais "
             "sur le journal, choisissez un autre nom";
    }
    if (databaseExists &&
        kvz::report::isSameFile(path, databaseStatus.st_dev, databaseStatus.st_ino)) {
      return "« " + path + " » (" + option +
             ") est la base à lire : kvz-report n'écrit jamais "
             "sur la base, choisissez un autre nom";
    }
    // Compares with the earlier outputs only, so a pair is looked at once. With --csv and --json
    // both given the same path, i = 1 meets j = 0 and the message names --csv, then --json.
    for (std::size_t j = 0; j < i; ++j) {
      if (named[j].second == path) {
        return "« " + path + " » est demandé par " + named[j].first + " et par " + option +
               " : choisissez deux noms";
      }
    }
  }
  // An empty text means no conflict.
  return {};
}

// The drawings need Qt's font and paint machinery, but never a screen.
int writeDrawings(int argc, char** argv, const kvz::report::ReportOptions& options,
                  const kvz::report::ActivityHistory& history,
                  const kvz::report::ReportEvidence* evidence) {
  // Must come before QGuiApplication is built, because Qt picks its platform plugin there. A value
  // the user has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  std::string error;
  // The PDF comes first, and its failure ends the function before the PNG is tried. The error text
  // starts empty, which writeChartPng relies on.
  if (!options.pdfPath.empty()) {
    const kvz::report::PdfReportDetails details{options.logPath, options.target, nowText()};
    if (!kvz::report::writePdfReport(options.pdfPath, history, evidence, details, error)) {
      return failWith(error, kExitFileError);
    }
    std::cout << "Rapport PDF écrit : " << options.pdfPath << "\n";
  }
  if (!options.pngPath.empty()) {
    if (!kvz::report::writeChartPng(options.pngPath, history, evidence, error)) {
      return failWith(error, kExitFileError);
    }
    std::cout << "Graphique PNG écrit : " << options.pngPath << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before option parsing because dates given to --from and --to are read in the locale's
  // short format, and the texts and decimal marks follow the locale as well.
  std::setlocale(LC_ALL, "");
  kvz::report::ReportOptions options;
  const std::string optionError =
      kvz::report::parseReportOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  // The hint goes to standard error too, so a rejected command leaves standard output empty.
  if (!optionError.empty()) {
    failWith(optionError, kExitUsage);
    std::cerr << "Essayez « kvz-report --help »." << std::endl;
    return kExitUsage;
  }
  if (options.help) {
    std::cout << kvz::report::usageText();
    return exitAfterPrinting(0);
  }
  if (options.version) {
    std::cout << kvz::report::versionText();
    return exitAfterPrinting(0);
  }
  // The C library places local times with the zone TZ names; the name was checked against the
  // time zone database.
  if (!options.timeZone.empty()) {
    ::setenv("TZ", options.timeZone.c_str(), 1);
    ::tzset();
    // Order matters: tzset reads the TZ just set, the calendar is reset once the new zone is in
    // force, and both happen before any line of the log is placed in time.
    kvz::report::resetLocalCalendar();
  }

  // A locale given as an option changes how the log is read, not how the report is written: the
  // process locale stays as setlocale left it.
  const kvz::logformat::LogTimeFormat readFormat =
      options.locale.empty() ? kvz::logformat::LogTimeFormat::current()
                             : *kvz::logformat::LogTimeFormat::forLocale(options.locale);
  kvz::report::ReportFiles report;
  // The conflict check is passed in as a callback because it needs the reader after its open():
  // device() and inode() are 0 until then.
  const auto failure =
      report.load(options, readFormat, kvz::report::Moment(std::time(nullptr)),
                  [&options](const kvz::report::LogFileReader& log, const std::string& database) {
                    return outputConflict(options, log, database);
                  });
  if (failure) return failWith(failure->message, failure->usage ? kExitUsage : kExitFileError);
  // A warning does not stop the report, and goes to standard error to stay out of the summary.
  if (!report.warning().empty()) std::cerr << "kvz-report : " << report.warning() << std::endl;
  const kvz::report::ActivityHistory& history = report.history();
  const kvz::report::ReportEvidence* evidenceRead = report.evidence();

  // CSV and JSON are written before anything is printed, so the "écrit" lines below are reached
  // only once the writers have succeeded.
  if (!options.csvPath.empty()) {
    std::string error;
    if (!report.writeCsv(options.csvPath, error)) return failWith(error, kExitFileError);
  }
  if (!options.jsonPath.empty()) {
    std::string error;
    if (!report.writeJson(options.jsonPath, {options.logPath, options.target}, error)) {
      return failWith(error, kExitFileError);
    }
  }

  std::cout << kvz::report::summaryText(history, options.logPath, evidenceRead);
  if (!options.csvPath.empty()) std::cout << "Fichier CSV écrit : " << options.csvPath << "\n";
  if (!options.jsonPath.empty()) std::cout << "Fichier JSON écrit : " << options.jsonPath << "\n";
  // Told at once, before the drawings take their time.
  if (exitAfterPrinting(0) != 0) return kExitFileError;

  // Without a drawing to make, Qt is never started.
  if (options.pdfPath.empty() && options.pngPath.empty()) return 0;
  const int drawn = writeDrawings(argc, argv, options, history, evidenceRead);
  // Flushes again for the lines writeDrawings printed; a failed drawing keeps its own exit code.
  return drawn != 0 ? drawn : exitAfterPrinting(0);
}
