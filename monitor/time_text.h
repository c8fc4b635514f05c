#pragma once

#include <QString>
#include <cstdint>

#include "platform/clock.h"

namespace kvz::monitor {

// Dates and times as the user's regional settings show them (the formats of kvz.log, defined in
// logformat/): on Linux the LC_TIME locale of the
// process (the application calls setlocale(LC_ALL, "") at start), short date %x and long time %X.
// Under fr_FR.UTF-8: 14/12/2012 and 07:56:34.

// The date of a moment (days since 1899-12-30; only the whole part matters).
QString dateText(platform::DateTime moment);

// The time of day of a value in days, rounded to the nearest millisecond; a negative value shows
// the time of day of its magnitude.
QString timeText(platform::DateTime value);
// The second of the day that timeText shows.
std::int64_t secondOfDay(platform::DateTime value);

// An outage length in the same style as a time of day (00:00:25), rounded to the nearest second
// by dropping the milliseconds as a time of day would; hours may exceed 23 (26:00:05).
QString durationText(std::int64_t milliseconds);

// The date text as it is kept for comparing days: characters of code below 33 removed from
// both ends.
QString trimmedDateText(platform::DateTime moment);

}  // namespace kvz::monitor
