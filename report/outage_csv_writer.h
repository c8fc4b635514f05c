#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "report/log_line.h"

namespace kvz::report {

// Writes one row per outage for a spreadsheet of the user's locale: the list separator is
// ";" where the decimal mark is a comma (as under fr_FR) and "," otherwise; UTF-8 with a
// byte-order mark so spreadsheets read the accents; rows end with CR LF.
// Columns: date and time of the down moment, date and time of the end, length in seconds,
// length in minutes with two decimals.
class OutageCsvWriter {
 public:
  OutageCsvWriter() = default;
  ~OutageCsvWriter();
  OutageCsvWriter(const OutageCsvWriter&) = delete;
  OutageCsvWriter& operator=(const OutageCsvWriter&) = delete;

  // Creates the file and writes the heading row; false with error() on failure.
  bool open(const std::string& path);
  void addOutage(const LogLine& outage);
  // Flushes and closes; false with error() when any write failed.
  bool close();
  const std::string& error() const { return error_; }

  static std::string separator();

 private:
  void writeRow(const std::string (&fields)[6]);
  const std::string& cachedDateText(DayNumber day);
  std::string clockText(std::int64_t secondOfDay) const;
  std::string minutesText(std::int64_t seconds) const;

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string separator_;
  std::string decimalMark_;
  bool clockFormat_ = true;
  std::optional<DayNumber> lastDate_;
  std::string lastDateText_;
  std::string row_;
  std::string error_;
};

}  // namespace kvz::report
