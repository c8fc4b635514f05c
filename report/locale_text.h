#pragma once

#include <cstdint>
#include <string>

#include "report/civil_date.h"

namespace kvz::report {

// Texts in the user's formats, as kvz writes them (logformat/ under the LC_TIME locale),
// numbers with the LC_NUMERIC decimal mark. All UTF-8.
std::string dayText(DayNumber day);
std::string timeOfDayText(std::int64_t secondOfDay);
std::string momentText(Moment moment);  // date, one blank, time
// A length as hours:minutes:seconds (the hours may run past 23), and from 100 hours on as
// "1 405 h 05 min", which reads better than 1405:05:02. The CSV keeps the exact seconds.
inline constexpr std::int64_t kHoursInWords = 100;
std::string durationText(std::int64_t seconds);
// A count and its noun: "1 coupure", "2 coupures" (French: 0 and 1 take the singular).
std::string plural(std::int64_t count, const std::string& one, const std::string& many);
// The locale's decimal mark, "," under fr_FR and "." under C.
std::string decimalMark();
std::string decimalText(double value, int decimals);
// Reads a date as the user types it for --from and --to: the locale's short date (a leading
// zero of the day or month may be left out, the year has the digits the format asks for) or
// YYYY-MM-DD.
bool parseUserDate(const std::string& text, DayNumber& day);

}  // namespace kvz::report
