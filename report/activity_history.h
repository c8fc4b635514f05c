#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "report/log_line.h"
#include "report/report_period.h"

namespace kvz::report {

// The day is cut into quarter hours for the timeline: fine enough to place every outage,
// small enough that memory follows the number of days and not of outages.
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
// of its last outage. Outage records before any start line open a session without a known
// start, from the first outage's down moment.
struct SessionNote {
  Moment start = 0;
  Moment lastSeen = 0;
  bool startKnown = true;
};

struct ActivityTotals {
  std::int64_t lines = 0;
  std::int64_t badLines = 0;
  std::vector<std::int64_t> firstBadLineNumbers;  // the first few, to show where to look
  int sessions = 0;
  int sessionsEndedUnknown = 0;
  int sessionsWithoutStart = 0;
  std::int64_t outages = 0;
  std::int64_t downSeconds = 0;
  std::int64_t monitoredSeconds = 0;
  std::optional<LogLine> longestOutage;
  std::optional<Moment> firstMoment;  // what the log covers inside the period
  std::optional<Moment> lastMoment;
};

// Builds the sessions, outages and days from the log lines, one line at a time. Only the
// days are kept; each outage is handed to the outage handler as it is found.
class ActivityHistory {
 public:
  static constexpr std::size_t kMaxNotedBadLines = 10;
  static constexpr std::size_t kMaxNotedUnknownEnds = 20;
  // Outages kept one by one for the printed list; beyond this the CSV is the place for them.
  static constexpr std::size_t kMaxListedOutages = 300;
  // kvz does not run for ten years at a stretch: a longer session comes from a damaged or
  // mistyped date, and is not credited with monitored time (which would fill memory with
  // millions of days).
  static constexpr std::int64_t kMaxSessionSeconds = 3660 * kSecondsPerDay;
  using OutageHandler = std::function<void(const LogLine& outage)>;

  explicit ActivityHistory(ReportPeriod period = {}, OutageHandler onOutage = {});

  void addLine(const LogLine& line);
  void addBadLine();
  // The end of the log: a session still open ended unknown.
  void finish();

  const ReportPeriod& period() const { return period_; }
  const std::map<DayNumber, DayActivity>& days() const { return days_; }
  const ActivityTotals& totals() const { return totals_; }
  // Sessions that ended unknown (the first few, in log order).
  const std::vector<SessionNote>& unknownEnds() const { return unknownEnds_; }
  // The first outages of the period, in log order; all of them when there are few enough.
  const std::vector<LogLine>& listedOutages() const { return listedOutages_; }

 private:
  void addOutage(const LogLine& outage);
  void closeSession(Moment end, bool endKnown);
  void addMonitored(Moment begin, Moment end);
  void noteMoment(Moment moment);
  bool overlapsPeriod(Moment begin, Moment end) const;

  ReportPeriod period_;
  OutageHandler onOutage_;
  std::optional<SessionNote> open_;
  std::map<DayNumber, DayActivity> days_;
  ActivityTotals totals_;
  std::vector<SessionNote> unknownEnds_;
  std::vector<LogLine> listedOutages_;
};

}  // namespace kvz::report
