#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "evidence/evidence_records.h"
#include "logformat/log_time_format.h"
#include "report/outage_set.h"
#include "report/output_file.h"

namespace kvz::report {

// Writes one row per outage for a spreadsheet of the user's locale: the list separator is
// ";" where the decimal mark is a comma (as under fr_FR) and "," otherwise; UTF-8 with a
// byte-order mark so spreadsheets read the accents; rows end with CR LF.
// Columns: date and time of the down moment, date and time of the end, length in seconds,
// length in minutes with two decimals, and a remark for an outage the report's period cut
// (the rows hold the part inside the period, as the summary counts it; the remark gives the
// whole outage). With the database, three more: the cause, and the shortest and longest the
// real cut can have been by the probes (the longest empty when unknown), in seconds. The file
// appears only once complete (OutputFile).
class OutageCsvWriter {
 public:
  OutageCsvWriter() = default;
  OutageCsvWriter(const OutageCsvWriter&) = delete;
  OutageCsvWriter& operator=(const OutageCsvWriter&) = delete;

  // Opens the output and writes the heading row; false with error() on failure.
  bool open(const std::string& path, bool withEvidence = false);
  // record: the database's record of the outage, when there is one.
  void addOutage(const OutageSpan& outage, const evidence::OutageRecord* record = nullptr);
  // Completes the file; false with error() when any write failed (nothing is then left).
  bool close();
  const std::string& error() const { return error_; }

  static std::string separator();

 private:
  void writeRow(std::initializer_list<std::string_view> fields);
  struct DateCache {
    std::optional<DayNumber> day;
    std::string text;
  };
  const std::string& cachedDateText(DateCache& cache, DayNumber day) const;
  std::string minutesText(std::int64_t seconds) const;

  std::unique_ptr<OutputFile> file_;
  std::string separator_;
  std::string decimalMark_;
  bool withEvidence_ = false;
  const logformat::LogTimeFormat* format_ = nullptr;  // the user's, as the log writer uses
  DateCache beginDate_;
  DateCache endDate_;
  std::string row_;
  std::string error_;
};

}  // namespace kvz::report
