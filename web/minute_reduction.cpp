#include "web/minute_reduction.h"

#include <algorithm>

namespace kvz::web {
namespace {

constexpr evidence::UnixMs kMinuteMs = 60'000;

void add(ChartPoint& point, const evidence::MinuteRecord& minute, std::vector<double>& medians) {
  if (point.minutes == 0) point.begin = minute.minuteStart;
  point.end = minute.minuteStart + kMinuteMs;
  ++point.minutes;
  point.echoesSent += minute.echoesSent;
  point.echoesLost += minute.echoesLost;
  if (minute.echoesLost > 0) ++point.lostMinutes;
  if (minute.roundTripMinMs)
    point.roundTripMinMs =
        std::min(point.roundTripMinMs.value_or(*minute.roundTripMinMs), *minute.roundTripMinMs);
  if (minute.roundTripMaxMs)
    point.roundTripMaxMs =
        std::max(point.roundTripMaxMs.value_or(*minute.roundTripMaxMs), *minute.roundTripMaxMs);
  if (minute.roundTripMedianMs) medians.push_back(*minute.roundTripMedianMs);
}

void closeRun(std::vector<ChartPoint>& points, ChartPoint& point, std::vector<double>& medians) {
  if (point.minutes == 0) return;
  if (!medians.empty()) {
    auto middle = medians.begin() + std::ptrdiff_t(medians.size() / 2);
    std::nth_element(medians.begin(), middle, medians.end());
    point.roundTripMedianMs = *middle;
  }
  points.push_back(point);
  point = {};
  medians.clear();
}

}  // namespace

std::vector<ChartPoint> reduceMinutes(const std::vector<evidence::MinuteRecord>& minutes,
                                      evidence::UnixMs from, evidence::UnixMs to,
                                      std::size_t maxPoints) {
  std::vector<ChartPoint> points;
  const std::size_t budget = std::max<std::size_t>(maxPoints, 1);
  // Runs of whole minutes, of equal length in time: the same run always groups the same
  // minutes, whichever of them the database holds.
  const evidence::UnixMs span = std::max<evidence::UnixMs>(to - from, kMinuteMs);
  const evidence::UnixMs minutesInSpan = (span + kMinuteMs - 1) / kMinuteMs;
  const evidence::UnixMs runMinutes =
      minutes.size() <= budget
          ? 1
          : std::max<evidence::UnixMs>(
                1, (minutesInSpan + evidence::UnixMs(budget) - 1) / evidence::UnixMs(budget));
  const evidence::UnixMs runMs = runMinutes * kMinuteMs;
  points.reserve(std::min(budget, minutes.size()));
  ChartPoint point;
  std::vector<double> medians;
  evidence::UnixMs run = 0;
  for (const evidence::MinuteRecord& minute : minutes) {
    const evidence::UnixMs index = (minute.minuteStart - from) / runMs;
    if (point.minutes > 0 && index != run) closeRun(points, point, medians);
    run = index;
    add(point, minute, medians);
  }
  closeRun(points, point, medians);
  return points;
}

}  // namespace kvz::web
