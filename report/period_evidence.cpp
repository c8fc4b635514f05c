/*
 * Gathers the database's records for one report period into lists of outages and sessions and a
 * map of figures per local day. Minutes add to the open day, whose round trips are reduced to two
 * figures when a later day's minute arrives. Time-outs are counted at once on their day, while the
 * other outages are kept as records. finish() comes after the last batch: it puts the lists in
 * order, closes the last open day and counts the outages still going on at a stop.
 */
#include "report/period_evidence.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kvz::report {

namespace {

// The weighted quantile q of values: the smallest value whose cumulated weight reaches q of
// the total.
double weightedQuantile(std::vector<std::pair<float, std::uint16_t>>& values, double q) {
  std::sort(values.begin(), values.end());
  std::int64_t total = 0;
  for (const auto& value : values) total += value.second;
  // With (10 ms, weight 1), (20, 3) and (30, 1) the total is 5: a q of 0.5 wants 2.5 and gives 20,
  // where the sum reaches 4; 0.95 wants 4.75 and gives 30.
  const double wanted = q * double(total);
  std::int64_t cumulated = 0;
  for (const auto& [value, weight] : values) {
    cumulated += weight;
    if (double(cumulated) >= wanted) return value;
  }
  // The list must not be empty, which latencyOf ensures by returning early.
  return values.back().first;
}

// Milliseconds of a second of the report's scale, kept away from the int64 ends.
evidence::UnixMs toMs(Moment moment) {
  // Half of what the multiplication by 1000 could bear, so the bounds leave room for sums and
  // differences too.
  constexpr Moment kLimit = std::numeric_limits<evidence::UnixMs>::max() / 2000;
  return std::clamp(moment, -kLimit, kLimit) * 1000;
}

}  // namespace

std::optional<LatencyFigures> latencyOf(const std::vector<MinuteLatency>& minutes) {
  std::vector<std::pair<float, std::uint16_t>> medians;
  std::vector<std::pair<float, std::uint16_t>> highs;
  medians.reserve(minutes.size());
  highs.reserve(minutes.size());
  for (const MinuteLatency& minute : minutes) {
    if (minute.answered == 0) continue;
    medians.emplace_back(minute.medianMs, minute.answered);
    highs.emplace_back(minute.p95Ms, minute.answered);
  }
  if (medians.empty()) return std::nullopt;
  return LatencyFigures{weightedQuantile(medians, 0.5), weightedQuantile(highs, 0.95)};
}

std::optional<double> lossPercent(std::int64_t sent, std::int64_t lost) {
  if (sent <= 0) return std::nullopt;
  return 100.0 * double(lost) / double(sent);
}

PeriodEvidence::PeriodEvidence(ReportPeriod period) : period_(period) {}

evidence::UnixMs PeriodEvidence::periodBeginMs() const {
  return toMs(period_.begin());
}

evidence::UnixMs PeriodEvidence::periodEndMs() const {
  return toMs(period_.end());
}

bool PeriodEvidence::inPeriod(evidence::UnixMs moment) const {
  return moment >= periodBeginMs() && moment < periodEndMs();
}

void PeriodEvidence::addMinutes(const std::vector<evidence::MinuteRecord>& minutes) {
  DayNumber day = 0;
  Moment dayStart = 0;
  Moment dayEnd = 0;
  // Points into days_, a std::map, whose elements stay in place while others are added.
  DayEvidence* evidence = nullptr;
  for (const evidence::MinuteRecord& minute : minutes) {
    if (!inPeriod(minute.minuteStart)) continue;
    ++minuteRows_;
    const Moment second = secondOf(minute.minuteStart);
    // Minutes come in order: the local day is looked up once per day, not per row.
    if (evidence == nullptr || second < dayStart || second >= dayEnd) {
      day = dayOf(second);
      dayStart = startOfDay(day);
      // The next day's own start, not 86400 seconds on: a local day can last 23 or 25 hours when
      // the clock changes.
      dayEnd = startOfDay(day + 1);
      // openDay_ outlives the call, so a batch that starts in the middle of a day goes on with it.
      // An earlier day is refused because its minutes were let go once its figures were made.
      if (openDay_ && day < *openDay_)
        throw std::invalid_argument("minute rows out of order: a day's figures already made");
      if (openDay_ && day > *openDay_) closeOpenDay();
      openDay_ = day;
      evidence = &days_[day];
    }
    evidence->echoesSent += minute.echoesSent;
    evidence->echoesLost += minute.echoesLost;
    const int answered = minute.echoesSent - minute.echoesLost;
    if (answered > 0 && minute.roundTripMedianMs && minute.roundTripP95Ms) {
      evidence->latencies.push_back({float(*minute.roundTripMedianMs),
                                     float(*minute.roundTripP95Ms),
                                     std::uint16_t(std::min(answered, 0xFFFF))});
    }
  }
}

void PeriodEvidence::closeOpenDay() {
  if (!openDay_) return;
  // openDay_ stays set, so the order check still holds afterwards. Closing the same day twice
  // would replace its figures with none, the list being empty by then.
  DayEvidence& day = days_[*openDay_];
  day.latency = latencyOf(day.latencies);
  std::vector<MinuteLatency>().swap(day.latencies);  // `= {}` would keep the capacity
}

void PeriodEvidence::addOutages(const std::vector<evidence::OutageRecord>& outages) {
  for (const evidence::OutageRecord& outage : outages) addOutage(outage);
}

bool PeriodEvidence::countedTimeOut(const evidence::OutageRecord& outage) const {
  return outage.kind == evidence::OutageKind::TimeOut && inPeriod(outage.detectedDownAt) &&
         outage.id <= lastTimeOutId_;
}

void PeriodEvidence::addOutage(const evidence::OutageRecord& outage) {
  if (outage.kind == evidence::OutageKind::TimeOut) {
    if (!inPeriod(outage.detectedDownAt)) return;
    ++days_[dayOf(secondOf(outage.detectedDownAt))].shortCuts;
    // The first time-out sets both bounds: a minimum taken against the initial 0 would stay 0.
    firstTimeOutMs_ =
        shortCuts_ == 0 ? outage.detectedDownAt : std::min(firstTimeOutMs_, outage.detectedDownAt);
    lastTimeOutMs_ =
        shortCuts_ == 0 ? outage.detectedDownAt : std::max(lastTimeOutMs_, outage.detectedDownAt);
    ++shortCuts_;
    lastTimeOutId_ = std::max(lastTimeOutId_, outage.id);
    if (keepTimeOuts_) timeOuts_.push_back(outage);
    return;
  }
  // An outage begun before the period and still going on at its start is the one the log's
  // outage cut at the period's edge stands for: kept, to give that outage its cause.
  const evidence::UnixMs end =
      outage.detectedUpAt.value_or(outage.detectedDownAt + outage.detectedLengthMs);
  // Touching is not enough: an earlier outage that ends exactly at the period's start is dropped,
  // one that ends a millisecond later is kept.
  const bool intoPeriod = outage.kind == evidence::OutageKind::Outage &&
                          outage.detectedDownAt < periodEndMs() && end > periodBeginMs();
  if (inPeriod(outage.detectedDownAt) || intoPeriod) outages_.push_back(outage);
}

void PeriodEvidence::addSessions(const std::vector<evidence::SessionRecord>& sessions) {
  for (const evidence::SessionRecord& session : sessions) {
    if (inPeriod(session.startedAt)) sessions_.push_back(session);
  }
}

void PeriodEvidence::finish() {
  // Batches read in order come sorted already: a stable sort would still take a buffer of
  // half the list (a year's outages: 1.3 MB).
  const auto byDetection = [](const auto& a, const auto& b) {
    return a.detectedDownAt < b.detectedDownAt;
  };
  for (auto* list : {&outages_, &timeOuts_}) {
    if (!std::is_sorted(list->begin(), list->end(), byDetection))
      std::stable_sort(list->begin(), list->end(), byDetection);
  }
  std::stable_sort(sessions_.begin(), sessions_.end(),
                   [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
  closeOpenDay();
  // Counted here and not in addOutage, so finish() is to run once: a second run would add them
  // again.
  for (const evidence::OutageRecord& outage : outages_) {
    if (outage.kind == evidence::OutageKind::OngoingAtStop)
      ++days_[dayOf(secondOf(outage.detectedDownAt))].ongoingAtStop;
  }
}

}  // namespace kvz::report
