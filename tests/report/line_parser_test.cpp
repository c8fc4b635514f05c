/*
 * Feeds raw log lines to a parser and checks that each becomes the right moments or is refused
 * with an empty optional. Locale and time zone are process-wide, so scoped guards set them before
 * the parser is built. Expected values come by two routes: at() goes through the local calendar,
 * while utc() counts plain seconds and so checks the clock-change results independently. Some
 * tests send several lines through one parser, because the reading of a line can depend on those
 * before it.
 */
#include "report/line_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/report/log_line_builders.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

using testing::ScopedLocale;

// Takes a wall-clock time in the zone in force and splits it into a day number and a second of
// that day: 07:56:34 is second 28594.
Moment at(int year, int month, int day, int hour, int minute, int second) {
  return momentAt(dayFromCivil({year, month, day}), hour * 3600 + minute * 60 + second);
}

using testing::startLine;
using testing::stopLine;
LogLine outage(Moment begin, std::int64_t seconds) {
  return testing::outageLine(begin, seconds);
}

struct LineCase {
  const char* name;
  const char* locale;
  // The line ending must already be gone: the StrayCarriageReturn row shows that a remaining CR
  // gets the line refused.
  std::string raw;  // Windows-1252 bytes, without CR LF
  // nullopt means that the line must be refused. Otherwise the whole LogLine is compared, so a
  // right time with the wrong kind of line fails too.
  std::optional<LogLine> expected;
};

// Keeps the raw bytes, which may be neither UTF-8 nor printable, out of the test messages.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class LineParserTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineParserTest, ReadsLineAsKvzWroteIt) {
  const LineCase& c = GetParam();
  // The locale comes first because a parser built without a format reads dates and times as the
  // locale in force writes them.
  ScopedLocale locale(c.locale);
  LineParser parser;
  EXPECT_EQ(parser.parse(c.raw), c.expected);
}

// A record carries the date of the outage's end and the clock time of its beginning. 15/12/2012
// 23:59:50 with 30 seconds ends at 00:00:20 on the 15th, so it began on the 14th; 16/12/2012
// 22:00:00 with 26 hours ends at midnight opening the 16th, so it also began on the 14th. Ending
// exactly at midnight counts as the new day. The EmbeddedNul row gives its length of 29 because a
// plain literal would stop at the zero byte and test a shorter line.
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
    {"GermanOutageRecord", "de_DE.UTF-8", "14.12.2012 08:03:10 00:00:25",
     outage(at(2012, 12, 14, 8, 3, 10), 25)},
    {"AmericanTwelveHourClock", "en_US.UTF-8", "12/14/2012 08:03:10 PM 26:00:00",
     outage(at(2012, 12, 13, 20, 3, 10), 26 * 3600)},
    {"AmericanMidnightIsTwelveAm", "en_US.UTF-8",
     "D\xE9marrage surveillance :12/14/2012 \xE0 12:00:05 AM",
     startLine(at(2012, 12, 14, 0, 0, 5))},
    // Lines that must be refused.
    {"FrenchDateUnderC", testing::kPlainC, "14/12/2012 08:03:10 00:00:25", std::nullopt},
    {"CDateUnderFrenchHasATwoDigitYear", testing::kFrench, "02/12/28 08:03:10 00:00:25",
     std::nullopt},
    {"DayWithoutItsLeadingZero", testing::kFrench, "1/12/2012 08:03:10 00:00:25", std::nullopt},
    {"FiveDigitYear", testing::kFrench, "14/12/20120 08:03:10 00:00:25", std::nullopt},
    {"MonthThirteen", testing::kFrench, "12/13/2012 08:03:10 00:00:25", std::nullopt},
    {"TwelveHourTimeUnderFrench", testing::kFrench, "14/12/2012 08:03:10 PM 00:00:25",
     std::nullopt},
    {"TwentyFourHourTimeUnderAmerican", "en_US.UTF-8", "12/14/2012 20:03:10 00:00:25",
     std::nullopt},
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

// Names must stay unique and free of spaces or punctuation, as GoogleTest builds the test names
// from them.
INSTANTIATE_TEST_SUITE_P(Lines, LineParserTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One parser reads all four lines, so anything it remembers of an earlier date is put to the test:
// the same date again, then another one.
TEST(LineParserDateReuse, ADifferentDateAfterARepeatedOneIsReadAfresh) {
  ScopedLocale locale(testing::kFrench);
  LineParser parser;
  ASSERT_TRUE(parser.parse("14/12/2012 08:03:10 00:00:25"));
  EXPECT_EQ(parser.parse("14/12/2012 09:00:00 00:00:25"), outage(at(2012, 12, 14, 9, 0, 0), 25));
  EXPECT_EQ(parser.parse("15/12/2012 09:00:00 00:00:25"), outage(at(2012, 12, 15, 9, 0, 0), 25));
  // This date begins with the ten characters of a valid one read earlier. Matching by prefix would
  // wrongly accept it.
  EXPECT_FALSE(parser.parse("14/12/20129 09:00:00 00:00:25"));
}

TEST(LineParserLocale, AnotherLocaleIsReadWhenNamed) {
  ScopedLocale locale(testing::kFrench);
  // The format is passed in, so it must win over the French locale still in force.
  LineParser parser(*logformat::LogTimeFormat::forLocale("en_US.UTF-8"));
  EXPECT_EQ(parser.parse("12/14/2012 08:03:10 PM 00:00:25"),
            outage(at(2012, 12, 14, 20, 3, 10), 25));
  // The French form is now refused: 14 is no month, and the AM or PM is absent.
  EXPECT_FALSE(parser.parse("14/12/2012 08:03:10 00:00:25"));
}

// Days of a clock change in Paris: 31 March 2024 has 23 hours, 27 October 2024 has 25.
class LineParserClockChange : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the parser starts with locale and
  // zone in place and is gone before they are restored. Keep it last.
  testing::ScopedLocale locale{testing::kFrench};
  testing::ScopedTimeZone zone{"Europe/Paris", resetLocalCalendar};
  // GoogleTest makes a new fixture for each test, so the lines one test has parsed do not
  // influence another.
  LineParser parser;
};

TEST_F(LineParserClockChange, ADayLongOutageOverTheLongDayStartsOnItsOwnDay) {
  // Found at 00:30 on the 25-hour day, back 24 real hours later at 23:30 the same day. Counting
  // days as 24 hours would place its start a day early.
  const auto line = parser.parse("27/10/2024 00:30:00 24:00:00");
  // Stops the test here if the line was refused, since reading through an empty optional is
  // undefined.
  ASSERT_TRUE(line);
  EXPECT_EQ(line->begin, at(2024, 10, 27, 0, 30, 0));
  EXPECT_EQ(line->end, at(2024, 10, 27, 23, 30, 0));
}

TEST_F(LineParserClockChange, AnOutageOverTheShortDayKeepsItsRealLength) {
  // 01:30 to 04:30 on the wall clock is two real hours on the 23-hour day.
  const auto line = parser.parse("31/03/2024 01:30:00 02:00:00");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->begin, at(2024, 3, 31, 1, 30, 0));
  // 01:30 plus two real hours is 04:30, second 16200, because the clock jumps from 02:00 to 03:00.
  // Adding the length to the wall clock would give 03:30.
  EXPECT_EQ(wallClockSecond(line->end), 4 * 3600 + 30 * 60);
  EXPECT_EQ(line->lengthSeconds(), 2 * 3600);
}

TEST_F(LineParserClockChange, StartAndStopAroundTheShortNightAreTwentyThreeHoursApart) {
  const auto start = parser.parse("D\xE9marrage surveillance :31/03/2024 \xE0 00:00:00");
  const auto stop = parser.parse("Arr\xEAt surveillance :01/04/2024 \xE0 00:00:00");
  ASSERT_TRUE(start && stop);
  // Two midnights a calendar day apart are 82800 seconds apart here, not 86400.
  EXPECT_EQ(stop->begin - start->begin, 23 * 3600);
}

// The lines must be parsed in this order by the same parser. A stop at 02:05 after an outage at
// 02:50 can only belong to the second showing of the hour.
TEST_F(LineParserClockChange, TheRepeatedHourIsReadInTheOrderTheLinesWereWritten) {
  // 02:10 and 02:50 in the first showing of the hour, then a stop at 02:05 in the second.
  const auto start = parser.parse("D\xE9marrage surveillance :27/10/2024 \xE0 02:10:00");
  const auto outage = parser.parse("27/10/2024 02:50:00 00:00:20");
  const auto stop = parser.parse("Arr\xEAt surveillance :27/10/2024 \xE0 02:05:00");
  ASSERT_TRUE(start && outage && stop);
  EXPECT_EQ(outage->begin - start->begin, 40 * 60);
  // From 02:10 to the end of the first showing is 50 minutes, plus 5 into the second. Read in the
  // first showing, the stop would come 5 minutes before the start.
  EXPECT_EQ(stop->begin - start->begin, 55 * 60);
}

// Zones that turn their clocks at midnight: the hour before midnight repeats (or midnight's hour
// is skipped), so a record's down time may stand for two moments or fall on a short day. The
// record's date is where the outage ended; its down moment must be the one that ends there.
struct MidnightChangeCase {
  const char* name;
  const char* zone;
  const char* record;
  // Given in UTC because the local time alone is ambiguous: 23:59:02 occurs twice that night.
  std::int64_t beginUtc;  // seconds since 1970, UTC
  std::int64_t endDay;    // the record's date, as a day number
};

void PrintTo(const MidnightChangeCase& c, std::ostream* out) {
  *out << c.name;
}

// No zone is involved, as each UTC day counts the same number of seconds. The cast makes the
// product 64-bit, since seconds since 1970 outgrow 32 bits in 2038.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  return std::int64_t(dayFromCivil({year, month, day})) * kSecondsPerDay + hour * 3600 +
         minute * 60 + second;
}

class LineParserMidnightChange : public ::testing::TestWithParam<MidnightChangeCase> {};

// For 07/04/2024 23:59:02 in Santiago, the first showing is 02:59:02 UTC and would end at
// 23:05:27, still on the 6th. The second is 03:59:02 UTC and ends at 00:05:27 on the 7th, the
// record's date, so that one is right. With the date 06/04/2024 the same time and length mean the
// first showing.
TEST_P(LineParserMidnightChange, TheOutageEndsOnTheRecordsDate) {
  const MidnightChangeCase& c = GetParam();
  ScopedLocale locale(testing::kFrench);
  // Declared before the parser, as in the fixture above, so that the parser never works under the
  // previous row's zone.
  testing::ScopedTimeZone zone(c.zone, resetLocalCalendar);
  LineParser parser;
  const auto line = parser.parse(c.record);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->begin, c.beginUtc);
  // Checks the rule itself, apart from the exact start. Across the skipped hour, 20 seconds from
  // 23:59:50 on 7 September end at 01:00:10 on the 8th.
  EXPECT_EQ(dayOf(line->end), c.endDay);
  EXPECT_LE(line->begin, line->end);
}

// Santiago turns 7 April 2024 00:00 (-03) back to 6 April 23:00 (-04) and 8 September 2024
// 00:00 (-04) on to 01:00 (-03); Beirut turns 27 October 2024 00:00 (+03) back to 26 October
// 23:00 (+02).
const MidnightChangeCase kMidnightChangeCases[] = {
    {"SecondShowingEndsTheNextDay", "America/Santiago", "07/04/2024 23:59:02 00:06:25",
     utc(2024, 4, 7, 3, 59, 2), dayFromCivil({2024, 4, 7})},
    {"FirstShowingEndsInTheRepeatedHour", "America/Santiago", "06/04/2024 23:59:02 00:06:25",
     utc(2024, 4, 7, 2, 59, 2), dayFromCivil({2024, 4, 6})},
    {"BeirutSecondShowing", "Asia/Beirut", "27/10/2024 23:50:00 00:20:00",
     utc(2024, 10, 26, 21, 50, 0), dayFromCivil({2024, 10, 27})},
    {"SkippedMidnightHour", "America/Santiago", "08/09/2024 23:59:50 00:00:20",
     utc(2024, 9, 8, 3, 59, 50), dayFromCivil({2024, 9, 8})},
};

// Each row runs as a test of its own, so its zone is set and restored separately.
INSTANTIATE_TEST_SUITE_P(Zones, LineParserMidnightChange, ::testing::ValuesIn(kMidnightChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
