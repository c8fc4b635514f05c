/*
 * Checks the conversion between civil dates and day counts, where day 0 is 30 December 1899, and
 * the two readings of the system clock. Fixed pairs anchor the count, a walk over 400 years checks
 * that it has no gaps, and the clock tests compare with the C library's own time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace kvz::platform {
namespace {

struct CivilCase {
  const char* name;
  int year, month, day;
  std::int64_t days;
  friend void PrintTo(const CivilCase& c, std::ostream* os) { *os << c.name; }
};

class CivilDateTest : public ::testing::TestWithParam<CivilCase> {};

TEST_P(CivilDateTest, ConvertsBothWays) {
  EXPECT_EQ(daysFromCivil(GetParam().year, GetParam().month, GetParam().day), GetParam().days);
  const CivilDate date = civilFromDays(GetParam().days);
  EXPECT_EQ(date.year, GetParam().year);
  EXPECT_EQ(date.month, GetParam().month);
  EXPECT_EQ(date.day, GetParam().day);
}

// 1 December 1899 lies 29 days before day zero and covers negative counts; 2000 is a leap year
// because it divides by 400.
INSTANTIATE_TEST_SUITE_P(Dates, CivilDateTest,
                         ::testing::Values(CivilCase{"DayZero", 1899, 12, 30, 0},
                                           CivilCase{"UnixEpoch", 1970, 1, 1, 25569},
                                           CivilCase{"French", 2012, 12, 14, 41257},
                                           CivilCase{"LeapDay2000", 2000, 2, 29, 36585},
                                           CivilCase{"BeforeDayZero", 1899, 12, 1, -29}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CivilDate, EveryDayOfFourCenturiesFollowsTheDayBefore) {
  // Starts at 29 December 1899, so that day 0 has a day before it to follow.
  CivilDate previous = civilFromDays(-1);
  // 146,097 days are 400 Gregorian years, 400 * 365 + 97 leap days, after which the calendar
  // repeats.
  for (std::int64_t days = 0; days < 146097; ++days) {
    const CivilDate date = civilFromDays(days);
    ASSERT_EQ(daysFromCivil(date.year, date.month, date.day), days);
    const bool nextDay = date.day == previous.day + 1 && date.month == previous.month;
    const bool nextMonth =
        date.day == 1 &&
        (date.month == previous.month + 1 ||
         (date.month == 1 && previous.month == 12 && date.year == previous.year + 1));
    ASSERT_TRUE(nextDay || nextMonth) << days;
    previous = date;
  }
}

TEST(SystemClock, NowIsTheLocalTimeInDays) {
  const std::time_t before = std::time(nullptr);
  const DateTime now = systemClock().now();
  std::tm local{};
  localtime_r(&before, &local);
  const double expected =
      double(daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) +
      ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) / 86400.0;
  // Two seconds, in days: time() drops the fraction of a second, and now() is read a little later.
  EXPECT_NEAR(now, expected, 2.0 / 86400.0);
}

TEST(SystemClock, MonotonicCountNeverGoesBack) {
  std::int64_t previous = systemClock().monotonicMs();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t next = systemClock().monotonicMs();
    // Equal readings are fine, as many calls fit into one millisecond.
    ASSERT_GE(next, previous);
    previous = next;
  }
  // The count that stops in suspend, not the one that goes on (CLOCK_BOOTTIME): a machine that
  // has slept since boot tells them apart.
  timespec awake{};
  clock_gettime(CLOCK_MONOTONIC, &awake);
  EXPECT_NEAR(double(previous), double(awake.tv_sec) * 1000.0 + double(awake.tv_nsec) / 1e6,
              1000.0);
}

}  // namespace
}  // namespace kvz::platform
