#pragma once

#include <cstdint>

namespace kvz::platform {

// A moment as the program counts it: days since 1899-12-30 00:00 local time, so the whole
// part is the date and the fraction the time of day (midnight is 0).
using DateTime = double;

// The only place that reads the real clocks; everything that decides takes a Clock, so
// tests can run a 25-second outage in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time, millisecond resolution.
  virtual DateTime now() const = 0;
  // A steady count of milliseconds for measuring durations; never jumps with the wall clock and
  // stands still while the machine is suspended, so it measures only time spent awake.
  virtual std::int64_t monotonicMs() const = 0;
};

Clock& systemClock();

// Calendar dates and day numbers (day 0 is 1899-12-30), proleptic Gregorian calendar.
struct CivilDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};
std::int64_t daysFromCivil(int year, int month, int day);
CivilDate civilFromDays(std::int64_t days);

}  // namespace kvz::platform
