/*
 * Sums up a series of minutes into a bounded number of chart points. The constructor fixes the
 * length of a run, add() finds each minute's run from its start and closes the open point when the
 * run changes, and finish() closes the last one. A run without minutes gives no point. Minutes
 * must come in time order, or one run would give two points.
 */
#include "web/minute_reduction.h"

#include <algorithm>

namespace kvz::web {
namespace {

constexpr evidence::UnixMs kMinuteMs = 60'000;

void addMinute(ChartPoint& point, const evidence::MinuteRecord& minute,
               std::vector<double>& medians) {
  // begin and end are those of the minutes held, not the limits of the run.
  if (point.minutes == 0) point.begin = minute.minuteStart;
  point.end = minute.minuteStart + kMinuteMs;
  ++point.minutes;
  point.echoesSent += minute.echoesSent;
  point.echoesLost += minute.echoesLost;
  if (minute.echoesLost > 0) ++point.lostMinutes;
  // value_or() lets the first value start the minimum; minutes without a round trip leave it
  // unset.
  if (minute.roundTripMinMs)
    point.roundTripMinMs =
        std::min(point.roundTripMinMs.value_or(*minute.roundTripMinMs), *minute.roundTripMinMs);
  if (minute.roundTripMaxMs)
    point.roundTripMaxMs =
        std::max(point.roundTripMaxMs.value_or(*minute.roundTripMaxMs), *minute.roundTripMaxMs);
  if (minute.roundTripMedianMs) medians.push_back(*minute.roundTripMedianMs);
}

}  // namespace

MinuteReducer::MinuteReducer(evidence::UnixMs from, evidence::UnixMs to, std::size_t maxPoints,
                             std::size_t minuteCount)
    : from_(from) {
  const std::size_t budget = std::max<std::size_t>(maxPoints, 1);
  const evidence::UnixMs span = std::max<evidence::UnixMs>(to - from, kMinuteMs);
  const evidence::UnixMs minutesInSpan = (span + kMinuteMs - 1) / kMinuteMs;
  // Rounded up so that the points stay within the budget: 1440 minutes for 500 points give (1440 +
  // 499) / 500 = 3 minutes a run, so 480 points.
  const evidence::UnixMs runMinutes =
      minuteCount <= budget
          ? 1
          : std::max<evidence::UnixMs>(
                1, (minutesInSpan + evidence::UnixMs(budget) - 1) / evidence::UnixMs(budget));
  runMs_ = runMinutes * kMinuteMs;
  points_.reserve(std::min(budget, minuteCount));
}

void MinuteReducer::add(const evidence::MinuteRecord& minute) {
  const evidence::UnixMs run = std::max<evidence::UnixMs>(0, minute.minuteStart - from_) / runMs_;
  if (point_.minutes > 0 && run != run_) closeRun();
  run_ = run;
  addMinute(point_, minute, medians_);
}

void MinuteReducer::closeRun() {
  if (point_.minutes == 0) return;
  if (!medians_.empty()) {
    // With an even count this is the upper of the two middle values: 10, 20, 30, 40 gives 30.
    auto middle = medians_.begin() + std::ptrdiff_t(medians_.size() / 2);
    std::nth_element(medians_.begin(), middle, medians_.end());
    point_.roundTripMedianMs = *middle;
  }
  points_.push_back(point_);
  point_ = {};
  medians_.clear();
}

std::vector<ChartPoint> MinuteReducer::finish() {
  closeRun();
  // The points are moved out, so the reducer is spent after this.
  return std::move(points_);
}

std::vector<ChartPoint> reduceMinutes(const std::vector<evidence::MinuteRecord>& minutes,
                                      evidence::UnixMs from, evidence::UnixMs to,
                                      std::size_t maxPoints) {
  MinuteReducer reducer(from, to, maxPoints, minutes.size());
  for (const evidence::MinuteRecord& minute : minutes) reducer.add(minute);
  return reducer.finish();
}

}  // namespace kvz::web
