#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/log_line.h"

namespace kvz::report {

// How kvz writes an outage length under a locale: the long time format with its hour
// conversion replaced by the number of hours, which may pass 23; plain hh:mm:ss where that
// format counts hours on a 12-hour clock (or is hh:mm:ss already).
struct LengthFormat {
  bool clock = true;        // hh:mm:ss, one or more digits of hours
  std::string beforeHours;  // otherwise: the format's parts around its hour conversion
  std::string afterHours;
};

// Turns one raw line of kvz.log (Windows-1252 bytes, without its CR LF) into a LogLine.
// Dates and times are read with the LC_TIME locale in force when the parser is made
// (%x and %X), the way kvz wrote them. Any line that is not exactly one of the three
// kinds gives nothing; the parser never throws on bad input.
class LineParser {
 public:
  // Outage lengths are refused beyond this many hours (over a year): such a value is damage.
  static constexpr std::int64_t kMaxLengthHours = 9999;
  // Longer lines cannot be one of the three kinds; the reader hands them over cut short.
  static constexpr std::size_t kMaxLineBytes = 512;

  LineParser();
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  std::optional<LogLine> parse(std::string_view rawLine);

 private:
  bool toUtf8(std::string_view raw);
  std::optional<LogLine> parseText();
  const char* parseDate(const char* text, DayNumber& day);

  void* converter_;           // iconv_t from Windows-1252 to UTF-8
  std::string text_;          // the line as NUL-terminated UTF-8
  std::string lastDateText_;  // most lines repeat the previous line's date
  DayNumber lastDay_ = 0;
  bool clockFormat_;
  LengthFormat lengthFormat_;
};

// True when the LC_TIME locale writes times as hh:mm:ss (fr_FR, C and most others); such
// times are then read strictly, two digits a field, so a cut line is never mistaken for a
// shorter time.
bool localeTimeIsClock();
// Reads a time of day written with the locale's %X; returns the position after it.
const char* parseTimeOfDay(const char* text, std::int64_t& secondOfDay, bool clockFormat);
LengthFormat lengthFormatFor(std::string_view timeFormat);
// Reads an outage length; returns the position after it.
const char* parseLength(const char* text, std::int64_t& seconds, const LengthFormat& format);

}  // namespace kvz::report
