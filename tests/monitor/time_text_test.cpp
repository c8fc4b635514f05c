/*
 * Checks the texts made from dates, times of day, durations and round-trip times against exact
 * strings under named locales. Moments are day counts held in doubles: the whole part gives the
 * date, the fraction the time of day. In the parameterized suites a table row supplies the value
 * and, except for durations, the locale; the test body sets the locale, calls the text function
 * and compares UTF-8 strings. The locale has to be in force before the call, since the expected
 * text depends on it.
 */
#include "monitor/time_text.h"

#include <gtest/gtest.h>

#include "monitor/round_trip_text.h"
#include "platform/clock.h"
#include "tests/monitor/monitor_test_support.h"

namespace kvz::monitor {
namespace {

using testing::ScopedLocale;

constexpr double kMsPerDay = 86'400'000.0;

// Builds a moment from civil parts: 14 December 2012 07:56:34 becomes day 41257 plus 28,594,000 /
// 86,400,000, about 41257.3309. The time parts are not range-checked, so hour 24 would run into
// the next day.
platform::DateTime at(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0) {
  return double(platform::daysFromCivil(year, month, day)) +
         (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

struct DateCase {
  // GoogleTest finds this through argument-dependent lookup and prints the case's name in a
  // failure instead of the bytes of the struct.
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* locale;
  platform::DateTime moment;
  const char* expected;
};

class DateTextTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTextTest, ShowsTheShortDateOfTheLocale) {
  ScopedLocale locale(GetParam().locale);
  EXPECT_EQ(dateText(GetParam().moment).toStdString(), GetParam().expected);
}

// The lambda at the end makes the test's suffix from the case name, so names must be unique and
// hold just letters, digits and underscores. The 23:59:59.999 case pins that a date is not rounded
// up to the next day.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateTextTest,
    ::testing::Values(
        DateCase{"FrenchMorning", "fr_FR.UTF-8", at(2012, 12, 14, 7, 56, 34), "14/12/2012"},
        DateCase{"FrenchJustBeforeMidnight", "fr_FR.UTF-8", at(2012, 12, 14, 23, 59, 59, 999),
                 "14/12/2012"},
        DateCase{"FrenchLeapDay", "fr_FR.UTF-8", at(2024, 2, 29, 12, 0, 0), "29/02/2024"},
        DateCase{"FrenchDayZero", "fr_FR.UTF-8", 0.0, "30/12/1899"},
        DateCase{"FrenchNewYear", "fr_FR.UTF-8", at(2027, 1, 1, 0, 0, 0), "01/01/2027"},
        DateCase{"CUtf8", "C.UTF-8", at(2012, 12, 14, 7, 56, 34), "12/14/12"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
  friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* locale;
  platform::DateTime value;
  const char* expected;
};

class TimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, ShowsTheLongTimeOfTheLocale) {
  ScopedLocale locale(GetParam().locale);
  EXPECT_EQ(timeText(GetParam().value).toStdString(), GetParam().expected);
}

// The fraction is rounded to whole milliseconds first and then cut to whole seconds: 24,999.6 ms
// rounds to 25,000 and shows 25 s, while 25,999 ms still shows 25 s. At 86,399,999.8 ms the
// rounding reaches a full day and wraps to 00:00:00. A negative value loses its sign before the
// split, so -(1 day + 1 h) shows 01:00:00.
INSTANTIATE_TEST_SUITE_P(
    Times, TimeTextTest,
    ::testing::Values(
        TimeCase{"FrenchMorning", "fr_FR.UTF-8", at(2012, 12, 14, 7, 56, 34), "07:56:34"},
        TimeCase{"Midnight", "fr_FR.UTF-8", 0.0, "00:00:00"},
        TimeCase{"OnlyTheFractionCounts", "fr_FR.UTF-8", 41257.0 + 25.0 / 86400.0, "00:00:25"},
        TimeCase{"RoundsUpFromHalfAMillisecondBelowTheSecond", "fr_FR.UTF-8",
                 (25'000.0 - 0.4) / kMsPerDay, "00:00:25"},
        TimeCase{"DropsMillisecondsAfterRounding", "fr_FR.UTF-8", 25'999.0 / kMsPerDay, "00:00:25"},
        TimeCase{"LastMillisecondOfTheDay", "fr_FR.UTF-8", (kMsPerDay - 1) / kMsPerDay, "23:59:59"},
        TimeCase{"RoundsToTheNextDay", "fr_FR.UTF-8", (kMsPerDay - 0.2) / kMsPerDay, "00:00:00"},
        TimeCase{"NegativeShowsItsMagnitude", "fr_FR.UTF-8", -30.0 / 86400.0, "00:00:30"},
        TimeCase{"NegativeWithDaysShowsTheTimeOfDayOfItsMagnitude", "fr_FR.UTF-8",
                 -(1.0 + 3600.0 / 86400.0), "01:00:00"},
        TimeCase{"CUtf8", "C.UTF-8", at(2012, 12, 14, 18, 2, 11), "18:02:11"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase {
  friend void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::int64_t milliseconds;
  const char* expected;
};

class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, ShowsWholeHoursMinutesAndSeconds) {
  ScopedLocale locale("fr_FR.UTF-8");
  EXPECT_EQ(durationText(GetParam().milliseconds).toStdString(), GetParam().expected);
}

// Unlike a time of day, a duration does not wrap at 24 hours: 93,605,000 ms is 26 h and 5 s, and
// the hours may take three digits. Milliseconds are cut, not rounded, so 10,999 shows 10 s, and a
// negative duration shows as zero.
INSTANTIATE_TEST_SUITE_P(
    Durations, DurationTextTest,
    ::testing::Values(DurationCase{"Zero", 0, "00:00:00"},
                      DurationCase{"FourSeconds", 4'000, "00:00:04"},
                      DurationCase{"MillisecondsAreDropped", 10'999, "00:00:10"},
                      DurationCase{"TwentyFiveSeconds", 25'000, "00:00:25"},
                      DurationCase{"AnHourAndFiveSeconds", 3'605'000, "01:00:05"},
                      DurationCase{"JustUnderADay", 86'399'999, "23:59:59"},
                      DurationCase{"ExactlyADay", 86'400'000, "24:00:00"},
                      DurationCase{"OverADayKeepsItsHours", 93'605'000, "26:00:05"},
                      DurationCase{"HundredsOfHours", 360'000'000 + 61'000, "100:01:01"},
                      DurationCase{"NegativeIsNothing", -5'000, "00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DurationText, OverADayFollowsTheTimeFormatOfTheCLocale) {
  ScopedLocale locale("C.UTF-8");
  EXPECT_EQ(durationText(93'605'000).toStdString(), "26:00:05");
  EXPECT_EQ(durationText(25'000).toStdString(), "00:00:25");
}

TEST(DurationText, NeverUsesATwelveHourClock) {
  // Copied into a string, because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale leaves the locale unchanged, so the skip needs no restore.
  if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr)
    GTEST_SKIP() << "en_US.UTF-8 is not generated here";
  // Both texts are made while this locale is in force and compared after the previous one is back.
  // A twelve-hour clock would show 25 seconds as 12:00:25 AM.
  const std::string shortOutage = durationText(25'000).toStdString();
  const std::string longOutage = durationText(93'605'000).toStdString();
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(shortOutage, "00:00:25");
  EXPECT_EQ(longOutage, "26:00:05");
}

TEST(TrimmedDateText, EqualsTheDateTextWhenTheLocaleAddsNoBlanks) {
  ScopedLocale locale("fr_FR.UTF-8");
  EXPECT_EQ(trimmedDateText(at(2012, 12, 14, 7, 0, 0)).toStdString(), "14/12/2012");
}

struct RoundTripCase {
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* locale;
  std::uint32_t milliseconds;
  const char* expected;
};

class RoundTripTextTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTextTest, UsesTheLocaleDecimalSeparatorAndTwoZeros) {
  ScopedLocale locale(GetParam().locale);
  EXPECT_EQ(roundTripText(GetParam().milliseconds).toStdString(), GetParam().expected);
}

// 4294967295 is the largest 32-bit unsigned value; passing through a signed 32-bit type would show
// it as -1,00 or -1.00. The French 1234567 pins that digits are not grouped.
INSTANTIATE_TEST_SUITE_P(
    RoundTrips, RoundTripTextTest,
    ::testing::Values(RoundTripCase{"FrenchComma", "fr_FR.UTF-8", 23, "23,00"},
                      RoundTripCase{"CFullStop", "C.UTF-8", 23, "23.00"},
                      RoundTripCase{"FrenchNoThousandsSeparator", "fr_FR.UTF-8", 1234567,
                                    "1234567,00"},
                      RoundTripCase{"LargestValue", "C.UTF-8", 4294967295u, "4294967295.00"},
                      RoundTripCase{"OneMillisecond", "fr_FR.UTF-8", 1, "1,00"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::monitor
