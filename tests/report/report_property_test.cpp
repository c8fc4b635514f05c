// kvz-report's figures per day against an independent computation over many generated logs:
// sessions with and without stop lines, records before any start line, outages across
// midnight and over a day, both days of a clock change, a leap day, duplicated lines and
// records that overlap. The model works on true moments and plain interval unions; it shares
// nothing with the report but the C library's time zone and the log's text format.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "logformat/log_line_text.h"
#include "report/activity_history.h"
#include "report/line_parser.h"
#include "report/log_analysis.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

using Span = std::pair<std::int64_t, std::int64_t>;  // [begin, end) in UTC seconds

struct DayFigures {
  int outages = 0;
  std::int64_t down = 0;
  std::int64_t longest = 0;
  std::int64_t monitored = 0;
  friend bool operator==(const DayFigures&, const DayFigures&) = default;
};

std::tm local(std::int64_t moment) {
  const std::time_t t = moment;
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::chrono::year_month_day localDate(std::int64_t moment) {
  const std::tm tm = local(moment);
  return std::chrono::year(tm.tm_year + 1900) / std::chrono::month(unsigned(tm.tm_mon + 1)) /
         std::chrono::day(unsigned(tm.tm_mday));
}

std::int64_t localSecondOfDay(std::int64_t moment) {
  const std::tm tm = local(moment);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

int dayKey(std::int64_t moment) {
  return int(std::chrono::sys_days(localDate(moment)).time_since_epoch().count());
}

// Local midnight after the day of this moment (midnight exists in Paris on every day).
std::int64_t nextMidnight(std::int64_t moment) {
  std::tm tm = local(moment);
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::vector<Span> unionOf(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (span.second <= span.first) continue;
    if (!merged.empty() && span.first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

template <typename Part>
void forEachLocalDay(const Span& span, Part part) {
  for (std::int64_t from = span.first; from < span.second;) {
    const std::int64_t to = std::min(span.second, nextMidnight(from));
    part(dayKey(from), to - from);
    from = to;
  }
}

struct GeneratedLog {
  std::string bytes;
  std::map<int, DayFigures> days;
  std::int64_t outages = 0;
};

// A clock change on either side, or a leap day, and plain days between.
const char* const kFirstDays[] = {"2024-03-29", "2024-10-25", "2024-02-27", "2023-12-30"};

std::int64_t midnightOf(const char* isoDay) {
  std::tm tm{};
  strptime(isoDay, "%Y-%m-%d", &tm);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// An outage of a day or more may fit two readings near a clock change (the record alone
// cannot tell them apart); the generator keeps away from those.
bool nearAClockChange(const Span& span) {
  const std::int64_t offsets[] = {local(span.first - 2 * 86400).tm_gmtoff,
                                  local(span.first).tm_gmtoff, local(span.second).tm_gmtoff,
                                  local(span.second + 2 * 86400).tm_gmtoff};
  return std::adjacent_find(std::begin(offsets), std::end(offsets), std::not_equal_to<>()) !=
         std::end(offsets);
}

// A wall-clock time in the hour a clock turned back shows twice names two moments; the log
// cannot say which (the reader takes the first). The generator keeps its lines out of it.
bool inARepeatedHour(std::int64_t moment) {
  return local(moment - 3600).tm_gmtoff > local(moment + 3600).tm_gmtoff;
}

GeneratedLog generate(std::mt19937& random, const logformat::LogTimeFormat& format) {
  const auto chance = [&random](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const auto between = [&random](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const auto stamped = [&format](std::string_view prefix, std::int64_t moment) {
    return logformat::stampedLineText(prefix, localDate(moment), localSecondOfDay(moment), format);
  };
  std::vector<std::string> lines;
  std::vector<Span> outages;
  std::vector<Span> sessions;

  std::int64_t now = midnightOf(kFirstDays[between(0, 3)]) + between(0, 86399);
  const int sessionCount = int(between(1, 5));
  for (int session = 0; session < sessionCount; ++session) {
    const bool withStart = session > 0 || !chance(20);
    if (inARepeatedHour(now)) now += 3 * 3600;
    const std::int64_t start = now;
    std::int64_t lastSeen = start;
    std::optional<std::int64_t> firstRecord;
    if (withStart) lines.push_back(stamped(logformat::kStartPrefix, start));
    std::int64_t cursor = start + between(1, 4 * 3600);
    const int outageCount = int(between(0, 12));
    for (int i = 0; i < outageCount; ++i) {
      std::int64_t length = between(11, 900);
      if (chance(15)) length = between(3600, 10 * 3600);
      if (chance(8)) length = between(22 * 3600, 30 * 3600);
      if (chance(10)) cursor = nextMidnight(cursor) - between(1, 600);  // across midnight
      const Span outage{cursor, cursor + length};
      if (length >= 22 * 3600 && nearAClockChange(outage)) continue;
      if (inARepeatedHour(outage.first) || inARepeatedHour(outage.second)) continue;
      const std::string line =
          logformat::outageRecordText(format.writeDate(localDate(outage.second)),
                                      localSecondOfDay(outage.first), length, format);
      lines.push_back(line);
      outages.push_back(outage);
      if (chance(10)) lines.push_back(line);  // written twice
      // Another record overlapping this one: two monitors on one log.
      const Span other{outage.first + 5, outage.second + 7};
      if (chance(5) && !inARepeatedHour(other.first) && !inARepeatedHour(other.second)) {
        lines.push_back(logformat::outageRecordText(format.writeDate(localDate(other.second)),
                                                    localSecondOfDay(other.first),
                                                    other.second - other.first, format));
        outages.push_back(other);
        lastSeen = std::max(lastSeen, other.second);
      }
      if (!firstRecord) firstRecord = outage.first;
      lastSeen = std::max(lastSeen, outage.second);
      cursor = std::max(cursor, lastSeen) + between(20, 6 * 3600);
    }
    const std::int64_t sessionStart = withStart ? start : firstRecord.value_or(start);
    std::int64_t end = lastSeen;
    if (chance(75)) {  // a stop line; otherwise a crash, the end known only from the records
      end = std::max(cursor, lastSeen) + between(0, 3600);
      if (inARepeatedHour(end)) end += 3 * 3600;
      lines.push_back(stamped(logformat::kStopPrefix, end));
    }
    if (withStart || firstRecord) sessions.push_back({sessionStart, end});
    now = std::max(end, cursor) + between(60, 2 * 86400);
  }

  GeneratedLog log;
  for (const std::string& line : lines) {
    // Windows-1252, as kvz writes it: the accents of the prefixes are the only non-ASCII.
    std::string bytes;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == 0xC3 && i + 1 < line.size()) {
        bytes += char(static_cast<unsigned char>(line[++i]) + 0x40);
      } else {
        bytes += char(c);
      }
    }
    log.bytes += bytes + "\r\n";
  }
  const std::vector<Span> down = unionOf(outages);
  log.outages = std::int64_t(down.size());
  for (const Span& span : down) {
    forEachLocalDay(span, [&log](int day, std::int64_t seconds) {
      DayFigures& figures = log.days[day];
      ++figures.outages;
      figures.down += seconds;
      figures.longest = std::max(figures.longest, seconds);
    });
  }
  for (const Span& span : unionOf(sessions)) {
    forEachLocalDay(span,
                    [&log](int day, std::int64_t seconds) { log.days[day].monitored += seconds; });
  }
  return log;
}

TEST(ReportProperty, DailyFiguresMatchAnIndependentComputation) {
  testing::ScopedLocale locale(testing::kFrench);
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  const logformat::LogTimeFormat format = logformat::LogTimeFormat::current();
  testing::TempDir dir;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const GeneratedLog log = generate(random, format);
    const std::string path = dir.write("kvz.log", log.bytes);

    ActivityHistory history;
    LogFileReader reader(path, LineParser::kMaxLineBytes);
    ASSERT_TRUE(reader.open());
    LineParser parser(format);
    LineSamples samples;
    ASSERT_TRUE(readLog(reader, parser, history, samples));

    ASSERT_EQ(history.totals().badLines, 0) << "seed " << seed << "\n" << log.bytes;
    ASSERT_EQ(history.totals().outages, log.outages) << "seed " << seed << "\n" << log.bytes;
    std::map<int, DayFigures> reported;
    for (const auto& [day, activity] : history.days()) {
      reported[day] = {activity.outages, activity.downSeconds, activity.longestSeconds,
                       activity.monitoredSeconds};
    }
    for (const auto& [day, figures] : log.days) {
      ASSERT_TRUE(reported.count(day)) << "seed " << seed << ", day " << day << "\n" << log.bytes;
      EXPECT_EQ(reported[day], figures)
          << "seed " << seed << ", day " << day << ": outages " << reported[day].outages << "/"
          << figures.outages << ", down " << reported[day].down << "/" << figures.down
          << ", longest " << reported[day].longest << "/" << figures.longest << ", monitored "
          << reported[day].monitored << "/" << figures.monitored << "\n"
          << log.bytes;
      if (::testing::Test::HasFailure()) return;
    }
    ASSERT_EQ(reported.size(), log.days.size()) << "seed " << seed << "\n" << log.bytes;
  }
}

}  // namespace
}  // namespace kvz::report
