/*
 * Finds the database outage that stands for a down moment read from the log: the nearest detection
 * within the tolerance or, when there is none, the nearest to the moment's later occurrence.
 */
#include "report/outage_matching.h"

#include <algorithm>

#include "report/period_evidence.h"

namespace kvz::report {

namespace {

std::optional<std::size_t> nearest(const std::vector<evidence::OutageRecord>& outages,
                                   Moment logDown) {
  const evidence::UnixMs from = (logDown - kMatchToleranceSeconds) * 1000;
  auto it = std::lower_bound(outages.begin(), outages.end(), from,
                             [](const evidence::OutageRecord& outage, evidence::UnixMs moment) {
                               return outage.detectedDownAt < moment;
                             });
  std::optional<std::size_t> best;
  // One past the tolerance, so the first outage in the window is taken; the strict comparison
  // below then keeps the earlier of two equally near.
  Moment bestDistance = kMatchToleranceSeconds + 1;
  for (; it != outages.end(); ++it) {
    const Moment second = secondOf(it->detectedDownAt);
    // Whole seconds are compared: for a logDown of 100, detections from 98000 to 102999 ms match.
    if (second > logDown + kMatchToleranceSeconds) break;
    if (it->kind != evidence::OutageKind::Outage) continue;
    const Moment distance = second > logDown ? second - logDown : logDown - second;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = std::size_t(it - outages.begin());
    }
  }
  return best;
}

}  // namespace

std::optional<std::size_t> matchingOutage(const std::vector<evidence::OutageRecord>& outages,
                                          Moment logDown) {
  if (const auto found = nearest(outages, logDown)) return found;
  if (const auto later = repeatedLater(logDown)) return nearest(outages, *later);
  return std::nullopt;
}

}  // namespace kvz::report
