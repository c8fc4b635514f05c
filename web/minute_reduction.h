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

// Turns minutes, given one at a time in order, into at most maxPoints points: one per minute
// when minuteCount (the number of minutes to come, or a bound on it) fits, otherwise runs of equal
// length in time over [from, to) (the same run always groups the same minutes, whichever of them
// the database holds).
class MinuteReducer {
 public:
  MinuteReducer(evidence::UnixMs from, evidence::UnixMs to, std::size_t maxPoints,
                std::size_t minuteCount);
  // minute must be inside [from, to), after the previous one.
  void add(const evidence::MinuteRecord& minute);
  std::vector<ChartPoint> finish();

 private:
  void closeRun();

  evidence::UnixMs from_;
  evidence::UnixMs runMs_;
  std::vector<ChartPoint> points_;
  ChartPoint point_;
  std::vector<double> medians_;
  evidence::UnixMs run_ = 0;
};

// The same for minutes all at hand.
std::vector<ChartPoint> reduceMinutes(const std::vector<evidence::MinuteRecord>& minutes,
                                      evidence::UnixMs from, evidence::UnixMs to,
                                      std::size_t maxPoints);

}  // namespace kvz::web
