// Records whose written date cannot hold (an outage across a night's sleep) go back to their
// true day: from kvz.db's moments, or from the lines written around them.
#include "report/record_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/line_parser.h"
#include "tests/report/log_line_builders.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

using testing::outageLine;
using testing::startLine;
using testing::stopLine;

// kvz.log's lines as kvz wrote them in Paris (Windows-1252).
std::string start(const char* date, const char* time) {
  return std::string("D\xE9marrage surveillance :") + date + " \xE0 " + time;
}
std::string stop(const char* date, const char* time) {
  return std::string("Arr\xEAt surveillance :") + date + " \xE0 " + time;
}

Moment paris(int month, int day, int hour, int minute, int second) {
  return momentAt(dayFromCivil({2024, month, day}), hour * 3600 + minute * 60 + second);
}

// A database outage detected down at that moment, back `up` later on the wall clock, after
// `awakeMs` of the monitor's own time.
evidence::OutageRecord databaseOutage(Moment down, Moment up, std::int64_t awakeMs) {
  evidence::OutageRecord record;
  record.detectedDownAt = down * 1000 + 200;
  record.detectedUpAt = up * 1000 + 300;
  record.detectedLengthMs = awakeMs;
  record.firstUnansweredSentAt = down * 1000;
  record.lastUnansweredSentAt = up * 1000;
  record.unansweredSeconds.add(evidence::OutageCause::Provider, 30);
  return record;
}

struct PlacementCase {
  const char* name;
  std::vector<std::string> log;
  std::vector<evidence::OutageRecord> database;
  std::vector<std::optional<LogLine>> expected;  // nothing: an unreadable line
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class RecordPlacementTest : public ::testing::TestWithParam<PlacementCase> {
 protected:
  testing::ScopedLocale locale{testing::kFrench};
  testing::ScopedTimeZone zone{"Europe/Paris", resetLocalCalendar};
};

TEST_P(RecordPlacementTest, PutsEachRecordOnItsTrueDay) {
  const PlacementCase& c = GetParam();
  std::vector<std::optional<LogLine>> placed;
  RecordPlacement placement(
      [&placed](const std::optional<LogLine>& line) { placed.push_back(line); },
      c.database.empty() ? nullptr : &c.database);
  LineParser parser;
  for (const std::string& line : c.log) placement.add(parser.parse(line));
  placement.finish();
  EXPECT_EQ(placed, c.expected);
}

std::vector<PlacementCase> placementCases() {
  // The expected moments are absolute: placed once with Paris's rules.
  testing::ScopedTimeZone zone{"Europe/Paris", resetLocalCalendar};
  // Lost at 22:00 on 14 May, back on the 15th after 30 s awake: the record says 15/05 22:00.
  const std::vector<std::string> oneNight = {start("14/05/2024", "21:00:00"),
                                             "15/05/2024 22:00:00 00:00:30",
                                             stop("15/05/2024", "08:00:00")};
  // Asleep two nights: lost on the 13th.
  const std::vector<std::string> twoNights = {start("13/05/2024", "21:00:00"),
                                              "15/05/2024 22:00:00 00:00:30",
                                              stop("15/05/2024", "08:00:00")};
  return {
      {"ANightsSleepGoesBackADay",
       oneNight,
       {},
       {startLine(paris(5, 14, 21, 0, 0)), outageLine(paris(5, 14, 22, 0, 0), 30),
        stopLine(paris(5, 15, 8, 0, 0))}},
      {"ANightsSleepFromTheDatabase",
       oneNight,
       {databaseOutage(paris(5, 14, 22, 0, 0), paris(5, 15, 7, 0, 10), 30000)},
       {startLine(paris(5, 14, 21, 0, 0)), outageLine(paris(5, 14, 22, 0, 0), 30),
        stopLine(paris(5, 15, 8, 0, 0))}},
      // The lines only prove it came a day or more earlier: the latest day that fits.
      {"TwoNightsWithoutTheDatabaseTakeTheLatestDayThatFits",
       twoNights,
       {},
       {startLine(paris(5, 13, 21, 0, 0)), outageLine(paris(5, 14, 22, 0, 0), 30),
        stopLine(paris(5, 15, 8, 0, 0))}},
      {"TwoNightsFromTheDatabase",
       twoNights,
       {databaseOutage(paris(5, 13, 22, 0, 0), paris(5, 15, 7, 0, 10), 30000)},
       {startLine(paris(5, 13, 21, 0, 0)), outageLine(paris(5, 13, 22, 0, 0), 30),
        stopLine(paris(5, 15, 8, 0, 0))}},
      // Each record is bound by the one written after it, once that one is in place.
      {"TwoSleepsInARowBothGoBack",
       {start("14/05/2024", "21:00:00"), "15/05/2024 22:00:00 00:00:30",
        "15/05/2024 23:00:00 00:00:40", stop("15/05/2024", "08:00:00")},
       {},
       {startLine(paris(5, 14, 21, 0, 0)), outageLine(paris(5, 14, 22, 0, 0), 30),
        outageLine(paris(5, 14, 23, 0, 0), 40), stopLine(paris(5, 15, 8, 0, 0))}},
      // An unreadable line keeps its place among the lines around it.
      {"AnUnreadableLineKeepsItsPlace",
       {start("14/05/2024", "21:00:00"), "15/05/2024 22:00:00 00:00:30", "garbage",
        stop("15/05/2024", "08:00:00")},
       {},
       {startLine(paris(5, 14, 21, 0, 0)), outageLine(paris(5, 14, 22, 0, 0), 30), std::nullopt,
        stopLine(paris(5, 15, 8, 0, 0))}},
      {"ARecordInItsPlaceStays",
       {start("15/05/2024", "07:00:00"), "15/05/2024 07:30:00 00:00:30",
        stop("15/05/2024", "08:00:00")},
       {},
       {startLine(paris(5, 15, 7, 0, 0)), outageLine(paris(5, 15, 7, 30, 0), 30),
        stopLine(paris(5, 15, 8, 0, 0))}},
      // Two logs pasted together, the older after the newer: no day fits between the lines
      // around the record, so it stays where its date puts it.
      {"APastedOlderLogMovesNothing",
       {start("20/05/2024", "07:00:00"), "20/05/2024 07:30:00 00:00:30",
        start("01/05/2024", "07:00:00")},
       {},
       {startLine(paris(5, 20, 7, 0, 0)), outageLine(paris(5, 20, 7, 30, 0), 30),
        startLine(paris(5, 1, 7, 0, 0))}},
      // At the end of the log nothing follows to prove a record out of place.
      {"TheLastLineStaysAsWritten",
       {start("14/05/2024", "21:00:00"), "15/05/2024 22:00:00 00:00:30"},
       {},
       {startLine(paris(5, 14, 21, 0, 0)), outageLine(paris(5, 15, 22, 0, 0), 30)}},
  };
}

INSTANTIATE_TEST_SUITE_P(Logs, RecordPlacementTest, ::testing::ValuesIn(placementCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
