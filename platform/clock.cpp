#include "platform/clock.h"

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

// Howard Hinnant's days-from-civil algorithm, shifted from 1970-01-01 to 1899-12-30.
std::int64_t daysFromCivil(int year, int month, int day) {
  const std::int64_t y = std::int64_t(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + std::int64_t(kUnixEpochDay);
}

CivilDate civilFromDays(std::int64_t days) {
  const std::int64_t z = days - std::int64_t(kUnixEpochDay) + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return CivilDate{year, month, day};
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kvz::platform
