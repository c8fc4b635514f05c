#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "evidence/evidence_records.h"
#include "report/civil_date.h"
#include "report/report_period.h"

namespace kvz::report {

// A minute row's round trips as a day keeps them: the rows hold no single echo, so the figures
// of a day (or a week) are the quantiles of its minutes' figures, each weighted by the echoes
// the minute had answered.
struct MinuteLatency {
  float medianMs = 0;
  float p95Ms = 0;
  std::uint16_t answered = 0;
};

struct LatencyFigures {
  double medianMs = 0;
  double p95Ms = 0;
};

// What kvz.db says about one local day: the time-outs detected on it, the echoes of its minute
// rows and their round trips.
struct DayEvidence {
  int shortCuts = 0;
  int ongoingAtStop = 0;
  std::int64_t echoesSent = 0;
  std::int64_t echoesLost = 0;
  // The day's minutes while they are added; once a later day's minute comes (or at finish) they
  // are made into the day's figures and let go.
  std::vector<MinuteLatency> latencies;
  std::optional<LatencyFigures> latency;  // of the day's latencies, once all are added
};

// The weighted median of the minutes' medians and the weighted 95th percentile of their 95th
// percentiles; nothing when no echo was answered.
std::optional<LatencyFigures> latencyOf(const std::vector<MinuteLatency>& minutes);
// Lost echoes in per cent of those sent; nothing when none was sent.
std::optional<double> lossPercent(std::int64_t sent, std::int64_t lost);

// The records of kvz.db that fall in the report's period, and the figures per local day made
// from them. Minute rows are taken in any number of batches (a year holds 525,600), in order
// of their start, so that only the figures the report draws stay in memory: the round trips of
// one day at a time.
class PeriodEvidence {
 public:
  explicit PeriodEvidence(ReportPeriod period = {});

  // The moments, in the database's milliseconds, that bound the period (open ends stay
  // representable: no overflow when multiplied).
  evidence::UnixMs periodBeginMs() const;
  evidence::UnixMs periodEndMs() const;

  // In order of minuteStart, within and across batches: std::invalid_argument for a minute of
  // a day whose figures were already made.
  void addMinutes(const std::vector<evidence::MinuteRecord>& minutes);
  // Room for about as many outages as will be kept (those of the period but its time-outs), so
  // that the list is not grown by doubling, holding the old and the new at once.
  void expectOutages(std::size_t count) { outages_.reserve(count); }
  // In order of detection (then id) within and across batches, as the database gives them.
  // Time-outs are counted on their days, and kept apart from the other outages unless told
  // not to keep them.
  void addOutages(const std::vector<evidence::OutageRecord>& outages);
  void addOutage(const evidence::OutageRecord& outage);
  void addSessions(const std::vector<evidence::SessionRecord>& sessions);
  // After the last batch: outages in order of detection, outages going on at a stop counted on
  // their days, the round trips of each day.
  void finish();

  // Time-outs only counted from now on, for a reader that can read them again from the
  // database (forEachPeriodOutage): a year has some 11,000, 1.6 MB as records.
  void countTimeOutsOnly() { keepTimeOuts_ = false; }
  bool keepsTimeOuts() const { return keepTimeOuts_; }

  // Every outage of the period but its time-outs, and the outages over 10 s begun before it
  // and lasting into it, in order of detectedDownAt.
  const std::vector<evidence::OutageRecord>& outages() const { return outages_; }
  // The period's time-outs in order of detectedDownAt, when kept.
  const std::vector<evidence::OutageRecord>& timeOuts() const { return timeOuts_; }
  // Whether a record is one of the period's time-outs counted here (by the same test, and not
  // one written after they were counted): for reading them again from the database.
  bool countedTimeOut(const evidence::OutageRecord& outage) const;
  // The first and last detection among the counted time-outs (none counted: 0 and 0).
  evidence::UnixMs firstTimeOutMs() const { return firstTimeOutMs_; }
  evidence::UnixMs lastTimeOutMs() const { return lastTimeOutMs_; }
  const std::vector<evidence::SessionRecord>& sessions() const { return sessions_; }
  const std::map<DayNumber, DayEvidence>& days() const { return days_; }
  std::int64_t minuteRows() const { return minuteRows_; }
  int shortCuts() const { return shortCuts_; }

 private:
  bool inPeriod(evidence::UnixMs moment) const;
  // The figures of the day whose minutes were being added, and its minutes let go.
  void closeOpenDay();

  ReportPeriod period_;
  std::vector<evidence::OutageRecord> outages_;
  std::vector<evidence::OutageRecord> timeOuts_;
  bool keepTimeOuts_ = true;
  std::vector<evidence::SessionRecord> sessions_;
  std::map<DayNumber, DayEvidence> days_;
  std::optional<DayNumber> openDay_;  // the day the latest minute fell on
  std::int64_t minuteRows_ = 0;
  int shortCuts_ = 0;
  std::int64_t lastTimeOutId_ = 0;  // the largest id among the time-outs counted
  evidence::UnixMs firstTimeOutMs_ = 0;
  evidence::UnixMs lastTimeOutMs_ = 0;
};

// The second of a moment of the database (floor, also before 1970).
inline Moment secondOf(evidence::UnixMs moment) {
  return moment >= 0 ? moment / 1000 : -((-moment + 999) / 1000);
}

}  // namespace kvz::report
