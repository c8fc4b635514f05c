#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "evidence/evidence_records.h"

namespace kvz::web {

// One point of the chart: a run of consecutive minutes [begin, end) summed up so that nothing
// a user looks for disappears: the lowest and highest round trips of the run, and every lost
// echo (a run with one lost minute shows it lost).
struct ChartPoint {
  evidence::UnixMs begin = 0;
  evidence::UnixMs end = 0;
  int minutes = 0;
  int echoesSent = 0;
  int echoesLost = 0;
  int lostMinutes = 0;  // minutes with at least one echo lost
  std::optional<double> roundTripMinMs;
  std::optional<double> roundTripMedianMs;  // the median of the minutes' medians
  std::optional<double> roundTripMaxMs;
};

// At most maxPoints points (one per minute when the minutes fit), the minutes split into runs
// of equal length in time over [from, to). minutes must be ordered and inside [from, to);
// maxPoints is at least 1.
std::vector<ChartPoint> reduceMinutes(const std::vector<evidence::MinuteRecord>& minutes,
                                      evidence::UnixMs from, evidence::UnixMs to,
                                      std::size_t maxPoints);

}  // namespace kvz::web
