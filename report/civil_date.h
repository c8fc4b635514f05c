#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kvz::report {

// A moment: seconds since 1970-01-01 00:00 UTC. The log states local wall-clock times; they are
// placed on this absolute scale with the rules of the local time zone (the TZ variable, or the
// machine's zone), so lengths stay true across a clock change for daylight saving time.
using Moment = std::int64_t;
// A day of the local calendar: the count of days from 1970-01-01 to that date.
using DayNumber = std::int32_t;

// The length of most days; the days of a clock change have 23 or 25 hours.
inline constexpr std::int64_t kSecondsPerDay = 86400;

struct CalendarDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

bool isValidCivilDate(int year, int month, int day);
DayNumber dayFromCivil(const CalendarDate& date);
DayNumber dayFromCivil(std::chrono::year_month_day date);
CalendarDate civilFromDay(DayNumber day);
std::chrono::year_month_day calendarDay(DayNumber day);

// The local calendar, in the time zone the C library uses (TZ). Successive calls for nearby
// moments are answered from the last day looked up, since the log runs in time order.

// The local date of a moment.
DayNumber dayOf(Moment moment);
// The first moment of a local day (its midnight, or the first moment after it that exists).
Moment startOfDay(DayNumber day);
// Seconds of local wall-clock time since the day's midnight: 0..86399 (the repeated hour of a
// clock turned back reads the same wall-clock seconds twice).
std::int64_t wallClockSecond(Moment moment);
// The moment a local date and wall-clock time stand for. A time skipped when the clock goes
// forward is taken as that many seconds after the change; a time that happens twice when it
// goes back is taken at its first occurrence.
Moment momentAt(DayNumber day, std::int64_t secondOfDay);
// The second moment that shows the same wall-clock time as this one, when the clock was turned
// back soon after it (the repeated hour); nothing otherwise.
std::optional<Moment> repeatedLater(Moment moment);
// Forgets the days looked up so far; to be called after TZ changes.
void resetLocalCalendar();

}  // namespace kvz::report
