#include "report/line_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/report/scoped_locale.h"

namespace kvz::report {
namespace {

using testing::ScopedLocale;

Moment at(int year, int month, int day, int hour, int minute, int second) {
  return startOfDay(dayFromCivil({year, month, day})) + hour * 3600 + minute * 60 + second;
}

LogLine startLine(Moment moment) {
  return {LineKind::Start, moment, moment};
}
LogLine stopLine(Moment moment) {
  return {LineKind::Stop, moment, moment};
}
LogLine outage(Moment begin, std::int64_t seconds) {
  return {LineKind::Outage, begin, begin + seconds};
}

struct LineCase {
  const char* name;
  const char* locale;
  std::string raw;  // Windows-1252 bytes, without CR LF
  std::optional<LogLine> expected;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class LineParserTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineParserTest, ReadsLineAsKvzWroteIt) {
  const LineCase& c = GetParam();
  ScopedLocale locale(c.locale);
  LineParser parser;
  EXPECT_EQ(parser.parse(c.raw), c.expected);
}

const LineCase kLineCases[] = {
    {"FrenchStartLine", testing::kFrench, "D\xE9marrage surveillance :14/12/2012 \xE0 07:56:34",
     startLine(at(2012, 12, 14, 7, 56, 34))},
    {"FrenchStopLine", testing::kFrench, "Arr\xEAt surveillance :14/12/2012 \xE0 18:02:11",
     stopLine(at(2012, 12, 14, 18, 2, 11))},
    {"FrenchOutageRecord", testing::kFrench, "14/12/2012 08:03:10 00:00:25",
     outage(at(2012, 12, 14, 8, 3, 10), 25)},
    {"OutageAcrossMidnightBeganTheDayBefore", testing::kFrench, "15/12/2012 23:59:50 00:00:30",
     outage(at(2012, 12, 14, 23, 59, 50), 30)},
    {"OutageEndingExactlyAtMidnight", testing::kFrench, "15/12/2012 23:00:00 01:00:00",
     outage(at(2012, 12, 14, 23, 0, 0), 3600)},
    {"OutageOfMoreThanADayHasHoursPast23", testing::kFrench, "16/12/2012 22:00:00 26:00:00",
     outage(at(2012, 12, 14, 22, 0, 0), 26 * 3600)},
    {"OutageFromMidnightWhenFirstOutcomeFailed", testing::kFrench, "14/12/2012 00:00:00 07:56:40",
     outage(at(2012, 12, 14, 0, 0, 0), 7 * 3600 + 56 * 60 + 40)},
    {"LeapDay", testing::kFrench, "29/02/2012 10:00:00 00:00:11",
     outage(at(2012, 2, 29, 10, 0, 0), 11)},
    {"UnderCTheDateIsMonthDayShortYear", testing::kPlainC, "12/14/12 08:03:10 00:00:25",
     outage(at(2012, 12, 14, 8, 3, 10), 25)},
    {"UnderCStartLine", testing::kPlainC, "D\xE9marrage surveillance :12/14/12 \xE0 07:56:34",
     startLine(at(2012, 12, 14, 7, 56, 34))},
    {"LogSavedAgainAsUtf8", testing::kFrench,
     "Arr\xC3\xAAt surveillance :14/12/2012 \xC3\xA0 18:02:11",
     stopLine(at(2012, 12, 14, 18, 2, 11))},
    // Lines that must be refused.
    {"FrenchDateUnderC", testing::kPlainC, "14/12/2012 08:03:10 00:00:25", std::nullopt},
    {"IsoDate", testing::kFrench, "2012-12-14 08:03:10 00:00:25", std::nullopt},
    {"NoSuchDay", testing::kFrench, "31/02/2012 08:03:10 00:00:25", std::nullopt},
    {"NotALeapYear", testing::kFrench, "29/02/2013 08:03:10 00:00:25", std::nullopt},
    {"TruncatedLength", testing::kFrench, "14/12/2012 08:03:10 00:00:2", std::nullopt},
    {"DownTimeWithOneDigitSeconds", testing::kFrench, "14/12/2012 08:03:1 00:00:25", std::nullopt},
    {"TruncatedTime", testing::kFrench, "14/12/2012 08:03", std::nullopt},
    {"DateAlone", testing::kFrench, "14/12/2012", std::nullopt},
    {"Empty", testing::kFrench, "", std::nullopt},
    {"TrailingText", testing::kFrench, "14/12/2012 08:03:10 00:00:25 Probl\xE8me", std::nullopt},
    {"HourOutOfRange", testing::kFrench, "14/12/2012 24:03:10 00:00:25", std::nullopt},
    {"LeapSecond", testing::kFrench, "14/12/2012 08:03:60 00:00:25", std::nullopt},
    {"LengthMinutesOutOfRange", testing::kFrench, "14/12/2012 08:03:10 00:60:25", std::nullopt},
    {"LengthBeyondAYear", testing::kFrench, "14/12/2012 08:03:10 10000:00:00", std::nullopt},
    {"StartLineWithoutAt", testing::kFrench, "D\xE9marrage surveillance :14/12/2012 07:56:34",
     std::nullopt},
    {"StartLineCutAfterDate", testing::kFrench, "D\xE9marrage surveillance :14/12/2012 \xE0 ",
     std::nullopt},
    {"ByteUndefinedInWindows1252", testing::kFrench,
     "D\x81marrage surveillance :14/12/2012 \xE0 07:56:34", std::nullopt},
    {"EmbeddedNul", testing::kFrench, std::string("14/12/2012 08:03:10\0 00:00:25", 29),
     std::nullopt},
    {"StrayCarriageReturn", testing::kFrench, "14/12/2012 08:03:10 00:00:25\r", std::nullopt},
    {"TooLong", testing::kFrench, std::string(LineParser::kMaxLineBytes + 1, '1'), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineParserTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineParserDateReuse, ADifferentDateAfterARepeatedOneIsReadAfresh) {
  ScopedLocale locale(testing::kFrench);
  LineParser parser;
  ASSERT_TRUE(parser.parse("14/12/2012 08:03:10 00:00:25"));
  EXPECT_EQ(parser.parse("14/12/2012 09:00:00 00:00:25"), outage(at(2012, 12, 14, 9, 0, 0), 25));
  EXPECT_EQ(parser.parse("15/12/2012 09:00:00 00:00:25"), outage(at(2012, 12, 15, 9, 0, 0), 25));
  EXPECT_FALSE(parser.parse("14/12/20129 09:00:00 00:00:25"));
}

struct LengthCase {
  const char* name;
  const char* timeFormat;  // the locale's %X
  const char* text;
  std::int64_t seconds;  // -1: refused
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.name;
}

class LengthTextTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTextTest, ReadsLengthAsKvzWritesItUnderThatFormat) {
  const LengthCase& c = GetParam();
  std::int64_t seconds = -1;
  const char* after = parseLength(c.text, seconds, lengthFormatFor(c.timeFormat));
  if (c.seconds < 0) {
    EXPECT_EQ(after, nullptr);
    return;
  }
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(*after, '\0');
  EXPECT_EQ(seconds, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LengthTextTest,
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

}  // namespace
}  // namespace kvz::report
