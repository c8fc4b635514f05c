/*
 * Checks the conversions between calendar dates, day numbers counted from 1 January 1970, and
 * moments in seconds. The first tests are pure calendar arithmetic and need no time zone. The
 * others set a zone before they ask for a moment, since the start and length of a day depend on
 * it. Together they pin down days of 23 and 25 hours and times the clock skips or repeats.
 */
#include "report/civil_date.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

TEST(CalendarDate, EveryDayOfFourCenturiesRoundTrips) {
  const DayNumber first = dayFromCivil({1900, 1, 1});
  const DayNumber last = dayFromCivil({2300, 12, 31});
  // Asserts rather than expects, so that an error stops at the first wrong day instead of
  // reporting thousands.
  for (DayNumber day = first; day <= last; ++day) {
    const CalendarDate date = civilFromDay(day);
    ASSERT_TRUE(isValidCivilDate(date.year, date.month, date.day)) << day;
    ASSERT_EQ(dayFromCivil(date), day);
  }
}

TEST(CalendarDate, KnownDays) {
  EXPECT_EQ(dayFromCivil({1970, 1, 1}), 0);
  // 2000 is a leap year and 1900 is not, as a century must divide by 400. The round trip alone
  // would miss a shift common to both conversions; these fixed days would not.
  EXPECT_EQ(dayFromCivil({2000, 3, 1}) - dayFromCivil({2000, 2, 28}), 2);
  EXPECT_EQ(dayFromCivil({1900, 3, 1}) - dayFromCivil({1900, 2, 28}), 1);
}

TEST(CalendarDate, MomentsBeforeTheEpochFallOnTheRightDay) {
  testing::ScopedTimeZone zone("UTC", resetLocalCalendar);
  // Division must round down: truncation would put -1 on day 0. Exactly one day before the epoch
  // is the midnight that opens day -1, not day -2.
  EXPECT_EQ(dayOf(-1), -1);
  EXPECT_EQ(wallClockSecond(-1), kSecondsPerDay - 1);
  EXPECT_EQ(dayOf(-kSecondsPerDay), -1);
}

struct ZoneDay {
  const char* name;
  const char* zone;
  CalendarDate date;
  std::int64_t hours;  // the day's length
};

void PrintTo(const ZoneDay& c, std::ostream* out) {
  *out << c.name;
}

class LocalCalendarDays : public ::testing::TestWithParam<ZoneDay> {};

TEST_P(LocalCalendarDays, DaysLastAsLongAsTheClockSays) {
  testing::ScopedTimeZone zone(GetParam().zone, resetLocalCalendar);
  const DayNumber day = dayFromCivil(GetParam().date);
  EXPECT_EQ(startOfDay(day + 1) - startOfDay(day), GetParam().hours * 3600);
  EXPECT_EQ(dayOf(startOfDay(day)), day);
  EXPECT_EQ(dayOf(startOfDay(day + 1) - 1), day);
  // The clock's reading is not the time elapsed: a 23-hour day also ends at 23:59:59, and its noon
  // comes only 11 hours after midnight.
  EXPECT_EQ(wallClockSecond(startOfDay(day + 1) - 1), kSecondsPerDay - 1);
  EXPECT_EQ(wallClockSecond(momentAt(day, 12 * 3600)), 12 * 3600);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalCalendarDays,
    ::testing::Values(ZoneDay{"ParisWinter", "Europe/Paris", {2024, 12, 14}, 24},
                      ZoneDay{"ParisClockForward", "Europe/Paris", {2024, 3, 31}, 23},
                      ZoneDay{"ParisClockBack", "Europe/Paris", {2024, 10, 27}, 25},
                      ZoneDay{"NewYorkClockForward", "America/New_York", {2024, 3, 10}, 23},
                      ZoneDay{"LeapDayInUtc", "UTC", {2024, 2, 29}, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalCalendar, ATimeSkippedByTheClockIsTakenAfterTheChange) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const DayNumber day = dayFromCivil({2024, 3, 31});
  // 02:30 does not exist that night: the clock goes from 02:00 to 03:00.
  EXPECT_EQ(momentAt(day, 2 * 3600 + 1800) - startOfDay(day), 2 * 3600 + 1800);
  // 9000 s after midnight the clock has already jumped an hour, so it shows 03:30.
  EXPECT_EQ(wallClockSecond(momentAt(day, 2 * 3600 + 1800)), 3 * 3600 + 1800);
}

TEST(LocalCalendar, ATimeTheClockShowsTwiceIsTakenFirst) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const DayNumber day = dayFromCivil({2024, 10, 27});
  // 02:30 comes 9000 s and again 12600 s after midnight; the earlier one is expected.
  EXPECT_EQ(momentAt(day, 2 * 3600 + 1800) - startOfDay(day), 2 * 3600 + 1800);
}

}  // namespace
}  // namespace kvz::report
