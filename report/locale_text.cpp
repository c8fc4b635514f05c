/*
 * Writes dates, times, durations and numbers as text for the user, and reads a typed date back.
 * Dates and times go through the current log format, while decimals follow the C library's numeric
 * locale, so the text depends on the locale in force.
 */
#include "report/locale_text.h"

#include <clocale>
#include <cstdio>

#include "logformat/log_time_format.h"

namespace kvz::report {

namespace {

// The user's formats, the same the log writer uses.
const logformat::LogTimeFormat& userFormat() {
  return logformat::LogTimeFormat::current();
}

// 1405 as "1 405": French groups thousands with a blank.
std::string groupedThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an insertion never shifts a position still to come: 1234567 gets a
  // blank at 4, then at 1. A minus sign would count as a digit; durationText passes no negative
  // value.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(std::size_t(i), " ");
  return digits;
}

}  // namespace

std::string dayText(DayNumber day) {
  return userFormat().writeDate(calendarDay(day));
}

std::string timeOfDayText(std::int64_t secondOfDay) {
  return userFormat().writeTime(secondOfDay);
}

std::string momentText(Moment moment) {
  return dayText(dayOf(moment)) + " " + timeOfDayText(wallClockSecond(moment));
}

std::string durationText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t hours = seconds / 3600;
  char buffer[64];
  // The long form drops the seconds: 5058300 s gives "1 405 h 05 min". The clock form keeps them:
  // 3725 s gives "01:02:05".
  if (hours >= kHoursInWords) {
    std::snprintf(buffer, sizeof buffer, " h %02lld min",
                  static_cast<long long>(seconds / 60 % 60));
    return groupedThousands(hours) + buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buffer;
}

std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  // Zero takes the singular, as French does.
  return std::to_string(count) + " " + (count > 1 ? many : one);
}

std::string decimalMark() {
  const char* mark = std::localeconv()->decimal_point;
  return mark != nullptr && *mark != '\0' ? mark : ".";
}

std::string decimalText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);  // uses LC_NUMERIC's mark
  return buffer;
}

bool parseUserDate(const std::string& text, DayNumber& day) {
  std::chrono::year_month_day date;
  const char* end =
      userFormat().readDate(text.c_str(), date, logformat::LogTimeFormat::Digits::Typed);
  // The locale's format must use up the whole text; anything left over sends it to the ISO form,
  // which overwrites the date.
  if (end == nullptr || *end != '\0') {
    // ISO 8601, which reads the same in every locale: YYYY-MM-DD.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // With digits alone in these places, the stoi calls below cannot throw.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    const int year = std::stoi(text.substr(0, 4));
    date = std::chrono::year(year) / std::chrono::month(unsigned(std::stoi(text.substr(5, 2)))) /
           std::chrono::day(unsigned(std::stoi(text.substr(8, 2))));
    // Refuses year 0000 and days the calendar lacks, such as 2023-02-29; the caller's day is then
    // left untouched.
    if (year < 1 || !date.ok()) return false;
  }
  day = dayFromCivil(date);
  return true;
}

}  // namespace kvz::report
