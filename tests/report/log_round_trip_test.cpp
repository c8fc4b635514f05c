// The log as the monitor writes it and as kvz-report reads it back, under the locales users
// run kvz in: the writer (monitor/event_log_file) and the reader (report/line_parser) share
// one definition of the format, so every line written is read back to the same moments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/event_log_file.h"
#include "monitor/time_text.h"
#include "report/line_parser.h"
#include "report/log_file_reader.h"
#include "tests/support/fake_clock.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

struct LocaleCase {
  const char* name;
  const char* locale;
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
  *out << c.name;
}

// A moment on the report's scale from a wall-clock date and time.
Moment at(int year, int month, int day, int hour, int minute, int second) {
  return momentAt(dayFromCivil({year, month, day}), hour * 3600 + minute * 60 + second);
}

class LogRoundTrip : public ::testing::TestWithParam<LocaleCase> {
 protected:
  // Writes the outage the evaluator would write when it ends at the clock's now.
  void writeOutage(int hour, int minute, int second, std::int64_t lengthSeconds) {
    const double downTime = (hour * 3600 + minute * 60 + second) / 86400.0;
    log_.appendOutageRecord(monitor::dateText(clock_.now()), downTime, lengthSeconds * 1000);
  }

  std::vector<std::optional<LogLine>> readBack() {
    std::vector<std::optional<LogLine>> lines;
    LogFileReader reader(dir_.file("kvz.log"), LineParser::kMaxLineBytes);
    EXPECT_TRUE(reader.open()) << reader.error();
    LineParser parser;
    reader.readLines([&](std::string_view line) { lines.push_back(parser.parse(line)); });
    return lines;
  }

  testing::TempDir dir_;
  testing::FakeClock clock_;
  monitor::EventLogFile log_{clock_, dir_.file("kvz.log")};
};

TEST_P(LogRoundTrip, EveryLineWrittenIsReadBackToTheSameMoments) {
  testing::ScopedLocale locale(GetParam().locale);
  testing::ScopedTimeZone zone("UTC", resetLocalCalendar);
  log_.createIfMissing();
  clock_.setNow(2012, 12, 14, 7, 56, 34);
  log_.appendStartLine();
  clock_.setNow(2012, 12, 14, 8, 3, 35);
  writeOutage(8, 3, 10, 25);
  clock_.setNow(2012, 12, 15, 0, 0, 20);  // across midnight
  writeOutage(23, 59, 50, 30);
  clock_.setNow(2012, 12, 16, 0, 0, 5);  // more than a day
  writeOutage(22, 0, 0, 26 * 3600 + 5);
  clock_.setNow(2012, 12, 21, 13, 1, 1);  // hundreds of hours
  writeOutage(9, 0, 0, 124 * 3600 + 61);
  clock_.setNow(2012, 12, 21, 18, 2, 11);  // an afternoon, for 12-hour clocks
  log_.appendStopLine();

  const std::vector<std::optional<LogLine>> lines = readBack();
  const std::vector<std::optional<LogLine>> expected = {
      LogLine{LineKind::Start, at(2012, 12, 14, 7, 56, 34), at(2012, 12, 14, 7, 56, 34)},
      LogLine{LineKind::Outage, at(2012, 12, 14, 8, 3, 10), at(2012, 12, 14, 8, 3, 35)},
      LogLine{LineKind::Outage, at(2012, 12, 14, 23, 59, 50), at(2012, 12, 15, 0, 0, 20)},
      LogLine{LineKind::Outage, at(2012, 12, 14, 22, 0, 0), at(2012, 12, 16, 0, 0, 5)},
      LogLine{LineKind::Outage, at(2012, 12, 16, 9, 0, 0), at(2012, 12, 21, 13, 1, 1)},
      LogLine{LineKind::Stop, at(2012, 12, 21, 18, 2, 11), at(2012, 12, 21, 18, 2, 11)},
  };
  EXPECT_EQ(lines, expected) << testing::readBytes(dir_.file("kvz.log"));
}

TEST_P(LogRoundTrip, EveryTimeOfADayReadsBack) {
  testing::ScopedLocale locale(GetParam().locale);
  testing::ScopedTimeZone zone("UTC", resetLocalCalendar);
  log_.createIfMissing();
  // Every minute of a day with changing seconds: every hour of a 12-hour clock, noon and
  // midnight included; each outage ends the same day (the record's date is the clock's).
  clock_.setNow(2024, 2, 29, 23, 59, 59);  // a leap day
  for (int minute = 0; minute < 24 * 60; ++minute)
    writeOutage(minute / 60, minute % 60, minute % 48, 11);
  const std::vector<std::optional<LogLine>> lines = readBack();
  ASSERT_EQ(lines.size(), std::size_t(24 * 60));
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const Moment down = at(2024, 2, 29, minute / 60, minute % 60, minute % 48);
    ASSERT_TRUE(lines[std::size_t(minute)]) << "minute " << minute;
    EXPECT_EQ(lines[std::size_t(minute)]->begin, down) << "minute " << minute;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LogRoundTrip,
                         ::testing::Values(LocaleCase{"French", "fr_FR.UTF-8"},
                                           LocaleCase{"PlainC", "C.UTF-8"},
                                           LocaleCase{"AmericanTwelveHourClock", "en_US.UTF-8"},
                                           LocaleCase{"German", "de_DE.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
