#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace kvz::testing {

// A clock the test moves by hand. The wall clock is kept in whole milliseconds so that a day of
// one-second steps does not drift; advance() moves both clocks, the setters move one only
// (a wall-clock correction or a daylight-saving change leaves the monotonic count alone).
class FakeClock final : public platform::Clock {
 public:
  // Starts at 2012-12-14 07:56:34.000, monotonic count 1,000,000 ms.
  FakeClock();

  platform::DateTime now() const override;
  std::int64_t monotonicMs() const override { return monotonicMs_; }

  void advance(std::int64_t milliseconds);
  void setNow(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
  void setWallMs(std::int64_t wallMs) { wallMs_ = wallMs; }
  void setMonotonicMs(std::int64_t value) { monotonicMs_ = value; }

  // Milliseconds since 1899-12-30 00:00.
  std::int64_t wallMs() const { return wallMs_; }

 private:
  std::int64_t wallMs_;
  std::int64_t monotonicMs_ = 1'000'000;
};

}  // namespace kvz::testing
