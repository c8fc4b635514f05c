/*
 * Checks how dates, times of day and lengths of time are written as text and read back, and how
 * whole log lines are built and parsed from them. Most tests are tables: a row names a locale or a
 * raw format, the fixture's parameter carries it into the test body, and the row's name becomes
 * part of the test's name. A read returns a pointer to the first character it did not consume, or
 * null when it refuses, so a complete read is one that ends on the terminating zero. The locale
 * tables need the named locales installed, while the tables built from raw formats do not.
 */
#include "logformat/log_time_format.h"

#include <gtest/gtest.h>

#include <string>

#include "logformat/log_line_text.h"

namespace kvz::logformat {
namespace {

using namespace std::chrono;

// One locale with the exact text expected for the same fixed values, so rows differ only in how
// the locale writes them.
struct FormatCase {
  const char* name;
  const char* locale;
  std::string date;         // 14 December 2012
  std::string morning;      // 07:56:34
  std::string afternoon;    // 18:02:11
  std::string shortLength;  // 25 s
  std::string longLength;   // 26 h 0 min 5 s
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type; failures then show the row's name.
void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

class LocaleFormats : public ::testing::TestWithParam<FormatCase> {
 protected:
  // An ASSERT cannot be used in a function that returns a value, so a missing locale is recorded
  // with EXPECT and the C locale stands in to let the test body run on.
  LogTimeFormat format() const {
    const auto format = LogTimeFormat::forLocale(GetParam().locale);
    EXPECT_TRUE(format) << GetParam().locale << " is not installed (scripts/install-deps.sh)";
    return format ? *format : *LogTimeFormat::forLocale("C");
  }
};

TEST_P(LocaleFormats, WritesAsTheLocaleShows) {
  const LogTimeFormat f = format();
  EXPECT_EQ(f.writeDate(year(2012) / December / 14), GetParam().date);
  EXPECT_EQ(f.writeTime(7 * 3600 + 56 * 60 + 34), GetParam().morning);
  EXPECT_EQ(f.writeTime(18 * 3600 + 2 * 60 + 11), GetParam().afternoon);
  EXPECT_EQ(f.writeLength(25), GetParam().shortLength);
  // 26 h 0 min 5 s is 93605 s: the hours run past 23 instead of wrapping into a day, giving
  // 26:00:05.
  EXPECT_EQ(f.writeLength(26 * 3600 + 5), GetParam().longLength);
}

TEST_P(LocaleFormats, ReadsBackWhatItWrites) {
  const LogTimeFormat f = format();
  year_month_day date;
  const std::string dateText = GetParam().date;
  const char* end = f.readDate(dateText.c_str(), date);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(date, year(2012) / December / 14);
  // Starts at a value no reading gives, so a read that succeeds without storing anything fails the
  // comparison below.
  std::int64_t seconds = -1;
  ASSERT_NE(f.readTime(GetParam().afternoon.c_str(), seconds), nullptr);
  EXPECT_EQ(seconds, 18 * 3600 + 2 * 60 + 11);
  ASSERT_NE(f.readLength(GetParam().longLength.c_str(), seconds), nullptr);
  EXPECT_EQ(seconds, 26 * 3600 + 5);
}

// 2024 has a 29 February, so all 366 dates are covered, and seconds 0 to 86399 include midnight
// and noon, where a twelve-hour clock is easiest to get wrong. ASSERT stops at the first mismatch
// rather than reporting thousands.
TEST_P(LocaleFormats, EveryDayOfALeapYearAndEverySecondOfADayReadBack) {
  const LogTimeFormat f = format();
  for (sys_days day = sys_days(year(2024) / January / 1);
       day <= sys_days(year(2024) / December / 31); day += days(1)) {
    const std::string text = f.writeDate(year_month_day(day));
    year_month_day date;
    ASSERT_NE(f.readDate(text.c_str(), date), nullptr) << text;
    ASSERT_EQ(sys_days(date), day) << text;
  }
  for (std::int64_t second = 0; second < 86400; ++second) {
    const std::string text = f.writeTime(second);
    std::int64_t read = -1;
    ASSERT_NE(f.readTime(text.c_str(), read), nullptr) << text;
    ASSERT_EQ(read, second) << text;
  }
}

// The lengths are the same in all four rows: even where the time of day carries AM or PM, a length
// is plain hours, minutes and seconds.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleFormats,
    ::testing::Values(FormatCase{"French", "fr_FR.UTF-8", "14/12/2012", "07:56:34", "18:02:11",
                                 "00:00:25", "26:00:05"},
                      FormatCase{"PlainC", "C.UTF-8", "12/14/12", "07:56:34", "18:02:11",
                                 "00:00:25", "26:00:05"},
                      FormatCase{"AmericanTwelveHourClock", "en_US.UTF-8", "12/14/2012",
                                 "07:56:34 AM", "06:02:11 PM", "00:00:25", "26:00:05"},
                      FormatCase{"German", "de_DE.UTF-8", "14.12.2012", "07:56:34", "18:02:11",
                                 "00:00:25", "26:00:05"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that must not be read as a complete field under the given locale.
struct RefusedCase {
  const char* name;
  const char* locale;
  const char* field;  // "date", "time" or "length"
  const char* text;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class StrictReading : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StrictReading, RefusesWhatTheFormatCannotHaveWritten) {
  const auto format = LogTimeFormat::forLocale(GetParam().locale);
  ASSERT_TRUE(format);
  // Held as a std::string so that the comparisons below compare characters, not pointers. Any
  // value other than date or time is read as a length.
  const std::string field = GetParam().field;
  year_month_day date;
  std::int64_t seconds = 0;
  const char* end = field == "date"   ? format->readDate(GetParam().text, date)
                    : field == "time" ? format->readTime(GetParam().text, seconds)
                                      : format->readLength(GetParam().text, seconds);
  // Refused outright, or read only in part (the line reader then refuses what follows).
  EXPECT_TRUE(end == nullptr || *end != '\0') << GetParam().text;
}

// Most rows break one rule each. For instance 2027 is not a leap year, a twelve-hour clock has
// hours 1 to 12 only, and 10000 hours is about 416 days, more than a year.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictReading,
    ::testing::Values(
        RefusedCase{"TwoDigitYearWhereFourAreWritten", "fr_FR.UTF-8", "date", "13/02/28"},
        RefusedCase{"FiveDigitYear", "fr_FR.UTF-8", "date", "13/02/20280"},
        RefusedCase{"MonthThirteen", "fr_FR.UTF-8", "date", "02/13/2028"},
        RefusedCase{"ThirtyFirstOfApril", "fr_FR.UTF-8", "date", "31/04/2028"},
        RefusedCase{"TwentyNinthOfFebruaryOutsideALeapYear", "de_DE.UTF-8", "date", "29.02.2027"},
        RefusedCase{"DayZero", "fr_FR.UTF-8", "date", "00/02/2028"},
        RefusedCase{"OneDigitDay", "fr_FR.UTF-8", "date", "1/02/2028"},
        RefusedCase{"FourDigitYearWhereTwoAreWritten", "C.UTF-8", "date", "02/13/2028"},
        RefusedCase{"SlashesWhereDotsAreWritten", "de_DE.UTF-8", "date", "14/12/2012"},
        RefusedCase{"HourTwentyFour", "fr_FR.UTF-8", "time", "24:00:00"},
        RefusedCase{"MinuteSixty", "fr_FR.UTF-8", "time", "10:60:00"},
        RefusedCase{"OneDigitSecond", "fr_FR.UTF-8", "time", "10:00:0"},
        RefusedCase{"ThreeDigitSecond", "fr_FR.UTF-8", "time", "10:00:000"},
        RefusedCase{"OneDigitHour", "fr_FR.UTF-8", "time", "7:56:34"},
        RefusedCase{"ThreeDigitHour", "fr_FR.UTF-8", "time", "107:56:34"},
        RefusedCase{"LetterForADigit", "fr_FR.UTF-8", "time", "10:0a:00"},
        RefusedCase{"TimeCutShort", "fr_FR.UTF-8", "time", "10:00"},
        RefusedCase{"EmptyTime", "fr_FR.UTF-8", "time", ""},
        RefusedCase{"TwoSeparatorsMixed", "de_DE.UTF-8", "time", "07:56.34"},
        RefusedCase{"LengthCutShort", "fr_FR.UTF-8", "length", "00:00:2"},
        RefusedCase{"LengthWithSixDigitHours", "fr_FR.UTF-8", "length", "000001:00:00"},
        RefusedCase{"TwelveHourClockWithoutAmOrPm", "en_US.UTF-8", "time", "07:56:34"},
        RefusedCase{"TwelveHourClockHourThirteen", "en_US.UTF-8", "time", "13:56:34 PM"},
        RefusedCase{"TwelveHourClockHourZero", "en_US.UTF-8", "time", "00:56:34 AM"},
        RefusedCase{"LengthBeyondAYear", "fr_FR.UTF-8", "length", "10000:00:00"},
        RefusedCase{"LengthWithOneDigitHour", "fr_FR.UTF-8", "length", "0:00:25"},
        RefusedCase{"LengthMinutesSixty", "fr_FR.UTF-8", "length", "00:60:00"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
  const char* name;
  const char* timeFormat;  // the locale's %X
  const char* text;
  std::int64_t seconds;  // -1: refused
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.name;
}

// Takes the time format directly from the row, so these cases do not depend on which locales are
// installed.
class LengthText : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthText, ReadsLengthAsKvzWritesItUnderThatFormat) {
  const LengthCase& c = GetParam();
  const LogTimeFormat format = LogTimeFormat::fromFormats("%d/%m/%Y", c.timeFormat);
  std::int64_t seconds = -1;
  const char* after = format.readLength(c.text, seconds);
  // A refused row ends here, since it has no value to compare or write back.
  if (c.seconds < 0) {
    EXPECT_TRUE(after == nullptr || *after != '\0');
    return;
  }
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(*after, '\0');
  EXPECT_EQ(seconds, c.seconds);
  EXPECT_EQ(format.writeLength(seconds), c.text);  // and writes it so
}

// 123:04:05 is 442800 + 240 + 5 = 443045 s. Separators and literal text come from the format, but
// a twelve-hour format cannot express 26 hours, so its lengths use the plain colon form.
INSTANTIATE_TEST_SUITE_P(
    Formats, LengthText,
    ::testing::Values(
        LengthCase{"ClockHoursPastTwentyThree", "%T", "123:04:05", 123 * 3600 + 4 * 60 + 5},
        LengthCase{"ClockSpelledOut", "%H:%M:%S", "00:00:25", 25},
        LengthCase{"TwelveHourClockFallsBackToHours", "%I:%M:%S %p", "26:00:00", 26 * 3600},
        LengthCase{"DottedHoursPastTwentyThree", "%H.%M.%S", "25.00.07", 25 * 3600 + 7},
        LengthCase{"DottedWithModifier", "%OH.%M.%S", "00.01.00", 60},
        LengthCase{"DottedRefusesColons", "%H.%M.%S", "00:01:00", -1},
        LengthCase{"DottedRefusesMinutesPastFiftyNine", "%H.%M.%S", "00.60.00", -1},
        LengthCase{"LiteralsAround", "kl. %H.%M.%S", "kl. 30.00.00", 30 * 3600},
        LengthCase{"ClockRefusesOneDigitSeconds", "%T", "00:00:2", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// One unsuitable conversion discards the whole format, literal words included, rather than just
// that conversion. A time format without seconds is likewise replaced, so 28594 s still shows its
// 34 seconds.
TEST(UnusualFormats, AConversionThatIsNoPartOfADateGivesTheIsoForm) {
  const LogTimeFormat format = LogTimeFormat::fromFormats("%d/%m/%Y semaine %V", "%H:%M");
  EXPECT_EQ(format.writeDate(year(2012) / December / 14), "2012-12-14");
  EXPECT_EQ(format.writeTime(7 * 3600 + 56 * 60 + 34), "07:56:34");  // seconds are needed
}

TEST(TypedDates, APersonMayLeaveOutLeadingZerosButNotCenturies) {
  const auto format = LogTimeFormat::forLocale("fr_FR.UTF-8");
  ASSERT_TRUE(format);
  year_month_day date;
  const char* end = format->readDate("1/2/2028", date, LogTimeFormat::Digits::Typed);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(date, year(2028) / February / 1);
  // 31 March exists, so it is the two-digit year that causes the refusal.
  EXPECT_EQ(format->readDate("31/3/28", date, LogTimeFormat::Digits::Typed), nullptr);
}

TEST(LineText, TheThreeKindsOfLine) {
  const auto format = LogTimeFormat::forLocale("fr_FR.UTF-8");
  ASSERT_TRUE(format);
  EXPECT_EQ(
      stampedLineText(kStartPrefix, year(2012) / December / 14, 7 * 3600 + 56 * 60 + 34, *format),
      "Démarrage surveillance :14/12/2012 à 07:56:34");
  // The date is passed as ready text, followed by the second of the day and the length: 28990 s
  // gives 08:03:10 and 25 s gives 00:00:25.
  EXPECT_EQ(outageRecordText("14/12/2012", 8 * 3600 + 3 * 60 + 10, 25, *format),
            "14/12/2012 08:03:10 00:00:25");
  LineReader reader(*format);
  const auto line = reader.read("Arrêt surveillance :14/12/2012 à 18:02:11");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, LineKind::Stop);
  EXPECT_EQ(line->secondOfDay, 18 * 3600 + 2 * 60 + 11);
  // Spacing is exact: one trailing space, or a doubled space between fields as in the next check,
  // makes the whole line refused.
  EXPECT_FALSE(reader.read("Arrêt surveillance :14/12/2012 à 18:02:11 "));
  EXPECT_FALSE(reader.read("14/12/2012  08:03:10 00:00:25"));
}

}  // namespace
}  // namespace kvz::logformat
