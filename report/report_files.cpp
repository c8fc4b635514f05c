#include "report/report_files.h"

#include <filesystem>

#include "evidence/database_location.h"
#include "report/evidence_loading.h"
#include "report/line_parser.h"
#include "report/log_analysis.h"
#include "report/outage_csv_writer.h"
#include "report/report_facts.h"

namespace kvz::report {

std::optional<ReportFiles::Failure> ReportFiles::load(const ReportOptions& options,
                                                      const logformat::LogTimeFormat& readFormat,
                                                      Moment now, const Check& check) {
  LogFileReader reader(options.logPath, LineParser::kMaxLineBytes, options.logNamed);
  if (!reader.open()) return Failure{reader.error()};
  // The database named with --db must be read; one found beside the log is read when it can be.
  databaseNamed_ = !options.dbPath.empty();
  database_ =
      databaseNamed_ ? options.dbPath : evidence::databaseBesideLog(options.logPath).string();
  if (!databaseNamed_) {
    std::error_code ignored;
    if (!std::filesystem::exists(database_, ignored)) database_.clear();
  }
  if (check) {
    std::string problem = check(reader, database_);
    if (!problem.empty()) return Failure{std::move(problem), true};
  }

  // kvz.db is read first: its outages put the log's records on their true day.
  std::optional<PeriodEvidence> line;
  if (!database_.empty()) {
    PeriodEvidence loaded(options.period);
    std::string error;
    if (loadPeriodEvidence(database_, loaded, error)) {
      line.emplace(std::move(loaded));
    } else if (databaseNamed_) {
      return Failure{error};
    } else {
      // The report of the log stands on its own; the user learns why it lacks the causes.
      warning_ = error + " Le rapport est fait sans elle.";
    }
  }

  history_ = std::make_unique<ActivityHistory>(options.period, now);
  LineSamples samples;
  try {
    LineParser parser(readFormat);
    if (!readLog(reader, parser, *history_, samples, line ? &line->outages() : nullptr))
      return Failure{reader.error()};
  } catch (const std::exception& error) {  // the C library lacks the Windows-1252 converter
    return Failure{error.what()};
  }

  // A log written under another locale would be misread in silence: refused, with the way to
  // read it.
  const auto& totals = history_->totals();
  if (const auto writer = likelyWriterLocale(samples, totals, readFormat)) {
    return Failure{"les dates de « " + options.logPath + " » ne sont pas au format de la langue " +
                   readFormat.localeName() + " (" + readFormat.exampleText() +
                   ") : elles ressemblent à celles de " + writer->localeName() + " (" +
                   writer->exampleText() + "). Relancez avec --locale " + writer->localeName() +
                   ", ou LC_TIME=" + writer->localeName() + " kvz-report"};
  }
  if (totals.lines > 0 && totals.badLines == totals.lines)
    return Failure{formatHintText(readFormat)};

  if (line) evidence_.emplace(*history_, std::move(*line), database_);
  return std::nullopt;
}

bool ReportFiles::writeCsv(const std::string& path, std::string& error) const {
  OutageCsvWriter csv;
  if (!csv.open(path, evidence() != nullptr)) {
    error = csv.error();
    return false;
  }
  std::int64_t number = 0;
  history_->forEachOutage([&](const OutageSpan& outage) {
    ++number;
    csv.addOutage(outage, evidence() ? evidence()->recordOf(number) : nullptr);
  });
  if (!csv.close()) {
    error = csv.error();
    return false;
  }
  return true;
}

bool ReportFiles::writeJson(const std::string& path, const JsonReportDetails& details,
                            std::string& error) const {
  // Named the way the log is named in the file: a database found beside a log given as
  // "kvz.log" is "kvz.db", wherever the log was opened from (kvz-watch's page opens it by its
  // whole path, and shows no folder of the server's).
  const std::string databaseName =
      databaseNamed_ ? database_ : evidence::databaseBesideLog(details.logName).string();
  return writeJsonReport(path, *history_, evidence(), databaseName, details, error);
}

}  // namespace kvz::report
