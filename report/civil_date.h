#pragma once

#include <cstdint>

namespace kvz::report {

// A moment as the log states it: seconds since 1970-01-01 00:00 of local wall-clock time.
// The log carries no time zone, so moments are compared exactly as written (a clock change
// for daylight saving time is not undone).
using Moment = std::int64_t;
// Days since 1970-01-01; the day of a moment is floorDiv(moment, kSecondsPerDay).
using DayNumber = std::int32_t;

inline constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

bool isValidCivilDate(int year, int month, int day);
DayNumber dayFromCivil(const CivilDate& date);
CivilDate civilFromDay(DayNumber day);

constexpr DayNumber dayOf(Moment moment) {
  return static_cast<DayNumber>(moment >= 0 ? moment / kSecondsPerDay
                                            : -((-moment + kSecondsPerDay - 1) / kSecondsPerDay));
}
constexpr Moment startOfDay(DayNumber day) {
  return static_cast<Moment>(day) * kSecondsPerDay;
}
constexpr std::int64_t secondOfDay(Moment moment) {
  return moment - startOfDay(dayOf(moment));
}

}  // namespace kvz::report
