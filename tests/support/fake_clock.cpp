/*
 * Keeps wall time as whole milliseconds and converts it to fractional days only when now() is
 * read, so noon gives a fraction of 0.5.
 */
#include "tests/support/fake_clock.h"

namespace kvz::testing {

namespace {
constexpr std::int64_t kMsPerDay = 86'400'000;
}

FakeClock::FakeClock() {
  setNow(2012, 12, 14, 7, 56, 34);
}

platform::DateTime FakeClock::now() const {
  return double(wallMs_) / double(kMsPerDay);
}

void FakeClock::advance(std::int64_t milliseconds) {
  wallMs_ += milliseconds;
  monotonicMs_ += milliseconds;
}

void FakeClock::setNow(int year, int month, int day, int hour, int minute, int second,
                       int millisecond) {
  // For 07:56:34 the time part is 28,594 s, or 28,594,000 ms.
  wallMs_ = platform::daysFromCivil(year, month, day) * kMsPerDay +
            ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

}  // namespace kvz::testing
