#pragma once

#include <cstdint>
#include <string>

#include "report/civil_date.h"

namespace kvz::report {

// Texts in the user's formats, as kvz writes them: dates with the LC_TIME locale's %x,
// times of day with %X, numbers with the LC_NUMERIC decimal mark. All UTF-8.
std::string dateText(DayNumber day);
std::string timeText(std::int64_t secondOfDay);
std::string momentText(Moment moment);  // date, one blank, time
// A length as hours:minutes:seconds; the hours may run past 23 (kvz writes lengths so).
std::string durationText(std::int64_t seconds);
// The locale's decimal mark, "," under fr_FR and "." under C.
std::string decimalMark();
std::string decimalText(double value, int decimals);
// Reads a date as the user types it for --from and --to: the locale's %x or YYYY-MM-DD.
bool parseUserDate(const std::string& text, DayNumber& day);

}  // namespace kvz::report
