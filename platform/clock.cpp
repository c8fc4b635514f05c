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
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kvz::platform
