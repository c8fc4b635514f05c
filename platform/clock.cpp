#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace kvz::platform {
namespace {

// 1899-12-30 is day 0; 1970-01-01 is day 25569.
constexpr double kUnixEpochDay = 25569.0;

class SystemClock final : public Clock {
 public:
  DateTime now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    // Shift by the local offset so the fraction is the local time of day.
    const double localSeconds = double(seconds) + double(local.tm_gmtoff);
    const double millis = double(ts.tv_nsec / 1000000);
    return kUnixEpochDay + (localSeconds + millis / 1000.0) / 86400.0;
  }

  std::int64_t monotonicMs() const override {
    // CLOCK_MONOTONIC: steady (clock steps, daylight saving and midnight leave it alone) and,
    // unlike CLOCK_BOOTTIME, stopped while the machine is suspended. An outage is only what the
    // program saw while awake: a laptop that loses its line and then sleeps all night must not
    // record the night as downtime.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

}  // namespace

// Day 0 of the program's count is 1899-12-30, the epoch of the date values it was first built on.
constexpr std::chrono::sys_days kDayZero =
    std::chrono::sys_days(std::chrono::year(1899) / std::chrono::December / 30);

std::int64_t daysFromCivil(int year, int month, int day) {
  const std::chrono::sys_days date(std::chrono::year(year) / month / day);
  return (date - kDayZero).count();
}

CivilDate civilFromDays(std::int64_t days) {
  const std::chrono::year_month_day date(kDayZero + std::chrono::days(days));
  return CivilDate{int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))};
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kvz::platform
