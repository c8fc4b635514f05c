#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::logformat {

// How dates, times of day and outage lengths are written in kvz.log under one locale: the
// LC_TIME short date format (%x, D_FMT) and long time format (%X, T_FMT), compiled once into
// a list of fields so that writing and reading follow the very same description.
//
// An outage length is the time format with its hour field counting whole hours, which may
// pass 23 (26:00:05); a 12-hour format cannot show a length, so lengths then use hh:mm:ss.
// A format holding a conversion that says nothing about a date or a time (a week number, an
// era) is replaced by the ISO form (%Y-%m-%d, %H:%M:%S), which every reader understands.
class LogTimeFormat {
 public:
  // The formats of a named locale (only its LC_TIME part is used); nothing when the locale is
  // not installed.
  static std::optional<LogTimeFormat> forLocale(const std::string& name);
  // The formats of the process's LC_TIME locale (as setlocale left it), rebuilt when that
  // locale changes.
  static const LogTimeFormat& current();
  // Formats given as strftime texts, with the C locale's names and AM/PM: the shapes of
  // locales this machine may not have installed.
  static LogTimeFormat fromFormats(const std::string& dateFormat, const std::string& timeFormat);

  // How reading treats the digits of a day and a month: the log has them exactly as written;
  // a person typing a date may leave out a leading zero. Years are strict either way: four
  // digits where the format says %Y.
  enum class Digits { Exact, Typed };

  const std::string& localeName() const { return localeName_; }
  bool twelveHourClock() const { return twelveHourClock_; }

  // Each writer gives one field as kvz.log holds it; the readers below take it back.
  std::string writeDate(std::chrono::year_month_day date) const;
  // secondOfDay in [0, 86400).
  std::string writeTime(std::int64_t secondOfDay) const;
  std::string writeLength(std::int64_t seconds) const;
  // A date and a time as the log would show them, for messages: "14/12/2012 07:56:34".
  std::string exampleText() const;

  // Each reader takes a NUL-terminated text, reads exactly one field of the format and returns
  // the position after it, or nullptr when the text does not have the format's shape or a value
  // is out of range (a month 13, a 31 April, a minute 60).
  const char* readDate(const char* text, std::chrono::year_month_day& date,
                       Digits digits = Digits::Exact) const;
  const char* readTime(const char* text, std::int64_t& secondOfDay) const;
  const char* readLength(const char* text, std::int64_t& seconds) const;

  // Lengths are refused beyond this many hours (over a year): such a value is damage.
  static constexpr std::int64_t kMaxLengthHours = 9999;

  enum class Field {
    Literal,
    Day,        // %d: 01..31
    DaySpaced,  // %e: " 1".."31"
    Month,      // %m
    Year,       // %Y: four digits
    ShortYear,  // %y: two digits, 69..99 in the 1900s, 00..68 in the 2000s
    MonthAbbreviation,
    MonthName,
    WeekdayAbbreviation,
    WeekdayName,
    Hour,        // %H
    HourSpaced,  // %k
    Hour12,      // %I
    Hour12Spaced,
    Minute,
    Second,
    AmPm,       // %p
    AmPmLower,  // %P
    LengthHours,
  };
  struct Part {
    Field field = Field::Literal;
    std::string literal;
  };
  // What the C library says of one locale's LC_TIME category.
  struct Texts;

 private:
  LogTimeFormat() = default;
  static LogTimeFormat build(const std::string& name, const Texts& texts);

  void append(std::string& out, const std::vector<Part>& parts, std::chrono::year_month_day date,
              std::int64_t hours, int minutes, int seconds) const;

  std::string localeName_;
  std::vector<Part> date_;
  std::vector<Part> time_;
  std::vector<Part> length_;
  bool twelveHourClock_ = false;
  // The separator when the time, or the length, is two-digit hours (or two to five digits of
  // length hours), minutes and seconds between one repeated non-digit ("07:56:34", "07.56.34"),
  // the shape of most locales, read without walking the fields; '\0' for any other shape.
  char clockSeparator_ = '\0';
  char lengthSeparator_ = '\0';
  std::string am_;
  std::string pm_;
  std::vector<std::string> monthAbbreviations_;
  std::vector<std::string> monthNames_;
  std::vector<std::string> weekdayAbbreviations_;  // Sunday first, as the C library has them
  std::vector<std::string> weekdayNames_;
};

}  // namespace kvz::logformat
