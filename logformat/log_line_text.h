#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logformat/log_time_format.h"

namespace kvz::logformat {

// The three kinds of line in kvz.log, as UTF-8 text (the file holds them in Windows-1252):
//   start line      "Démarrage surveillance :" D " à " T
//   stop line       "Arrêt surveillance :" D " à " T
//   outage record   D " " T " " L
// D is a date, T a time of day, L an outage length, in the formats of the writer's locale.
// There is no blank between the colon and the date. An outage record's date is the day on which
// the outage ended, and its time the moment it was found.
inline constexpr std::string_view kStartPrefix = "Démarrage surveillance :";
inline constexpr std::string_view kStopPrefix = "Arrêt surveillance :";
inline constexpr std::string_view kAt = " à ";

enum class LineKind { Start, Stop, Outage };

// What one line says, before any time zone is applied.
struct LineFields {
  LineKind kind = LineKind::Start;
  std::chrono::year_month_day date;
  std::int64_t secondOfDay = 0;
  std::int64_t lengthSeconds = 0;  // outage records only
  friend bool operator==(const LineFields&, const LineFields&) = default;
};

// prefix is kStartPrefix or kStopPrefix.
std::string stampedLineText(std::string_view prefix, std::chrono::year_month_day date,
                            std::int64_t secondOfDay, const LogTimeFormat& format);
// dateText is the date as already written for the day the outage ended.
std::string outageRecordText(std::string_view dateText, std::int64_t downSecondOfDay,
                             std::int64_t lengthSeconds, const LogTimeFormat& format);

// Reads lines in one locale's formats. Most lines repeat the previous line's date, so its text
// is kept and compared first.
class LineReader {
 public:
  explicit LineReader(LogTimeFormat format) : format_(std::move(format)) {}

  // A NUL-terminated UTF-8 line without its line end; nothing unless the whole line is exactly
  // one of the three kinds.
  std::optional<LineFields> read(const char* text);
  const LogTimeFormat& format() const { return format_; }

 private:
  const char* readDate(const char* text, std::chrono::year_month_day& date);

  LogTimeFormat format_;
  std::string lastDateText_;
  std::chrono::year_month_day lastDate_;
};

}  // namespace kvz::logformat
