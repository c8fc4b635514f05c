#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/log_line.h"
#include "report/outage_set.h"
#include "report/report_period.h"

namespace kvz::report {

// The day is cut into quarter hours of wall-clock time for the timeline: fine enough to place
// every outage, small enough that memory follows the number of days and not of outages.
inline constexpr int kSlotsPerDay = 96;
inline constexpr std::int64_t kSecondsPerSlot = kSecondsPerDay / kSlotsPerDay;

struct DayActivity {
  int outages = 0;                  // outages that touch the day (one across midnight counts twice)
  std::int64_t downSeconds = 0;     // the parts of those outages that fall on this day
  std::int64_t longestSeconds = 0;  // the longest such part
  std::int64_t monitoredSeconds = 0;
  std::array<std::uint16_t, kSlotsPerDay> downBySlot{};
  std::array<std::uint16_t, kSlotsPerDay> monitoredBySlot{};
};

// A session is the span between a start line and its stop line. Without a stop line (the
// next start line or the end of the log comes first) kvz ended unknown: a crash or a power
// cut. Its end is then taken as the last moment the log proves it ran: its start or the end
// of its last outage. Records with no start line before them (at the head of the log, or after
// a stop line) make a session without a known start, from the first record's down moment; its
// end is not a crash, only unknown.
struct SessionNote {
  Moment start = 0;
  Moment lastSeen = 0;
  bool startKnown = true;
  std::int64_t startLine = 0;  // the number of the line that opened it
};

// A session of the period as the report lists it: its end is its stop line, or the last moment
// the log proves it ran when it ended unknown.
struct SessionSpan {
  Moment start = 0;
  Moment end = 0;
  bool startKnown = true;
  bool endKnown = true;
};

// A line that reads well but cannot be true: dated in the future of the report's clock, more
// than a day before the start of the session it sits in, or the start of a session that would
// have lasted over ten years.
struct SuspectLine {
  std::int64_t lineNumber = 0;
  LogLine line;
};

struct ActivityTotals {
  std::int64_t lines = 0;
  std::int64_t badLines = 0;
  std::vector<std::int64_t> firstBadLineNumbers;  // the first few, to show where to look
  std::int64_t suspectLines = 0;
  std::int64_t duplicates = 0;      // records identical to one already read: counted once
  std::int64_t mergedOverlaps = 0;  // records overlapping another: merged with it
  std::int64_t recordsWithoutStart = 0;
  int sessions = 0;
  int sessionsEndedUnknown = 0;  // sessions with a start line and no stop line
  int sessionsWithoutStart = 0;
  std::int64_t outages = 0;
  std::int64_t outageDayParts = 0;  // the sum of the per-day counts
  std::int64_t downSeconds = 0;
  std::int64_t monitoredSeconds = 0;
  std::optional<OutageSpan> longestOutage;
  std::optional<Moment> firstMoment;  // what the log covers inside the period
  std::optional<Moment> lastMoment;
};

// Builds the sessions, outages and days from the log lines, one line at a time. The outages are
// kept merged (two records never count the same second twice), which takes memory in proportion
// to the days covered: merged outages of over 10 s are at most 8,640 a day.
class ActivityHistory {
 public:
  static constexpr std::size_t kMaxNotedBadLines = 10;
  static constexpr std::size_t kMaxNotedUnknownEnds = 20;
  static constexpr std::size_t kMaxNotedSuspects = 20;
  // kvz does not run for ten years at a stretch: a longer session comes from a damaged or
  // mistyped date; it is not counted and its start line is suspect.
  static constexpr std::int64_t kMaxSessionSeconds = 3660 * kSecondsPerDay;

  // now: the report's own clock; lines dated after it are suspect.
  explicit ActivityHistory(ReportPeriod period = {}, std::optional<Moment> now = std::nullopt);

  void addLine(const LogLine& line);
  void addBadLine();
  // The end of the log: a session still open ended unknown; the days are counted.
  void finish();

  const ReportPeriod& period() const { return period_; }
  const std::map<DayNumber, DayActivity>& days() const { return days_; }
  const ActivityTotals& totals() const { return totals_; }
  // Sessions that ended unknown (the first few, in log order).
  const std::vector<SessionNote>& unknownEnds() const { return unknownEnds_; }
  const std::vector<SuspectLine>& suspects() const { return suspects_; }
  // Every session of the period, in log order.
  const std::vector<SessionSpan>& sessions() const { return sessions_; }
  // Every outage of the period, merged, in time order, cut at the period's edges.
  std::vector<OutageSpan> outages() const;
  template <typename Visit>
  void forEachOutage(Visit visit) const {
    outages_.forEach([&](Moment begin, Moment end) {
      if (const auto span = clipped(begin, end)) visit(*span);
    });
  }

 private:
  bool isSuspect(const LogLine& line) const;
  void noteSuspect(const LogLine& line);
  void closeSession(Moment end, bool endKnown);
  void countDays();
  std::optional<OutageSpan> clipped(Moment begin, Moment end) const;
  void noteMoment(Moment moment);

  ReportPeriod period_;
  std::optional<Moment> now_;
  std::optional<SessionNote> open_;
  OutageSet outages_;
  std::vector<std::pair<Moment, Moment>> monitored_;
  std::map<DayNumber, DayActivity> days_;
  ActivityTotals totals_;
  std::vector<SessionNote> unknownEnds_;
  std::vector<SuspectLine> suspects_;
  std::vector<SessionSpan> sessions_;
};

}  // namespace kvz::report
