#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "evidence/compact_minute.h"
#include "evidence/evidence_records.h"

namespace kvz::evidence {

// The minutes of a stretch of time reduced to a fixed number of columns (a chart's pixel
// columns, or a page's points), so that a drawing costs the same whatever the stretch holds.
// Nothing a complaint rests on is averaged away: a column keeps the extremes of its minutes
// and the loss of its worst minute, so a single minute with one lost echo still shows in a
// column that pools a day.
struct MinuteColumn {
  int minutes = 0;        // minutes with a record that overlap the column; 0: nothing was measured
  UnixMs firstStart = 0;  // the start of its first minute
  UnixMs lastEnd = 0;     // the end of its last minute
  int echoesSent = 0;
  int echoesLost = 0;
  int lostMinutes = 0;          // minutes with at least one echo lost
  double worstLossPercent = 0;  // the highest loss of a single minute
  int gatewayLost = 0;          // echoes to the box that went unanswered
  int lookupFailures = 0;
  std::optional<double> roundTripMinMs;     // the lowest minimum
  std::optional<double> roundTripMedianMs;  // the median of the minutes' medians
  std::optional<double> roundTripP95Ms;     // the highest 95th percentile
  std::optional<double> roundTripMaxMs;     // the highest maximum
};

// Columns side by side that hold the same minutes, and so the same figures: [first, end). Zoomed
// in, a minute spans many of a chart's pixel columns, all alike but for the two it may share
// with its neighbours.
struct ColumnRun {
  int first = 0;
  int end = 0;
  MinuteColumn column;
};

// Minutes, given one at a time in the order of their starts (as kvz.db and the recorder give
// them), gathered into columns of equal length over [from, to). Only the columns that receive a
// minute are held, so a long stretch with few minutes costs what its minutes cost, and columns
// alike are held once, as a run, so a short stretch over many columns costs what its minutes
// cost too.
class MinuteColumns {
 public:
  // `columns` columns: column i covers [from + i * (to - from) / columns, from + (i + 1) *
  // (to - from) / columns). A minute goes to every column it overlaps (zoomed in, one minute
  // spans many pixel columns). Nothing when columns <= 0 or to <= from.
  MinuteColumns(UnixMs from, UnixMs to, int columns);

  // At most maxPoints columns of whole minutes: one a minute when minuteCount (the number of
  // minutes to come, or a bound on it) fits, otherwise runs of equal length in time. Each minute
  // lies in exactly one run, and the same run always groups the same minutes whichever of them
  // are recorded.
  static MinuteColumns ofWholeMinutes(UnixMs from, UnixMs to, std::size_t maxPoints,
                                      std::size_t minuteCount);

  // Only the columns from `first` to before `end` receive minutes from now on (a chart, or the
  // part of it drawn again: a minute zoomed in spans hundreds of columns). Room for a run a
  // column is taken at once: grown by doubling, a chart's runs would be copied at each step,
  // the last ones into blocks mapped afresh.
  void keepOnly(int first, int end) {
    keepFrom_ = first;
    keepTo_ = end;
    filled_.reserve(std::size_t(std::max(0, std::min(count_, end) - std::max(0, first))));
  }

  void add(const CompactMinute& minute);
  void add(const MinuteRecord& minute) { add(CompactMinute::of(minute)); }

  // Every column, in order, those without a minute included (a report's columns).
  std::vector<MinuteColumn> columns();
  // The columns that received a minute from `first` to before `end`, in order, alike
  // neighbours as one run (a chart's columns, or the part of it drawn again).
  std::vector<ColumnRun> runs(int first, int end);
  // The columns that received a minute, in order (a page's points).
  std::vector<MinuteColumn> filledColumns();

 private:
  void closeMedians();
  // A run boundary before `column` (the run across it becomes two): the first run from
  // `column` on. Only while a run is held.
  std::vector<ColumnRun>::iterator splitBefore(int column);

  UnixMs from_ = 0;
  UnixMs to_ = 0;
  int count_ = 0;
  int keepFrom_ = 0;
  int keepTo_ = std::numeric_limits<int>::max();
  double msPerColumn_ = 1;
  std::vector<ColumnRun> filled_;
  std::vector<double> medians_;  // the minutes' medians of the last run in filled_
};

// All minutes at hand (ordered by start) into `columns` columns over [from, to), as above.
std::vector<MinuteColumn> minuteColumns(std::span<const CompactMinute> minutes, UnixMs from,
                                        UnixMs to, int columns);

}  // namespace kvz::evidence
