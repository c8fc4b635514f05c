#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "logformat/log_time_format.h"
#include "report/activity_history.h"
#include "report/log_file_reader.h"
#include "report/report_evidence.h"
#include "report/report_json.h"
#include "report/report_options.h"

namespace kvz::report {

// kvz.log, and kvz.db when there is one, read for a period, and the files made from them: the
// one way kvz-report and kvz-watch's page make the CSV and the JSON, so they are the same files.
class ReportFiles {
 public:
  struct Failure {
    std::string message;  // French
    bool usage = false;   // the command line asked for something impossible
  };
  // Looks at the opened log and the database to read before anything is read: a text says
  // what is wrong (the usage's fault).
  using Check = std::function<std::string(const LogFileReader& log, const std::string& database)>;

  // Reads everything options names (the log, the database named or beside the log) with the
  // dates in readFormat; now is the report's own clock. A database found beside the log that
  // cannot be read is not a failure: the report is then made without it, and warning() says
  // why.
  std::optional<Failure> load(const ReportOptions& options,
                              const logformat::LogTimeFormat& readFormat, Moment now,
                              const Check& check = {});

  const ActivityHistory& history() const { return *history_; }
  // Null without the database.
  const ReportEvidence* evidence() const { return evidence_ ? &*evidence_ : nullptr; }
  const std::string& database() const { return database_; }
  const std::string& warning() const { return warning_; }

  // Whole or not at all; false with a French message. The JSON names a database found beside
  // the log the way details names the log.
  bool writeCsv(const std::string& path, std::string& error) const;
  bool writeJson(const std::string& path, const JsonReportDetails& details,
                 std::string& error) const;

 private:
  std::unique_ptr<ActivityHistory> history_;
  std::optional<ReportEvidence> evidence_;
  std::string database_;
  bool databaseNamed_ = false;  // with --db, rather than found beside the log
  std::string warning_;
};

}  // namespace kvz::report
