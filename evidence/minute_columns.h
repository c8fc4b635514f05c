#pragma once

#include <optional>
#include <vector>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// The minutes of a stretch of time reduced to a fixed number of columns (a chart's pixel
// columns, or a page's points), so that a drawing costs the same whatever the stretch holds.
// Nothing a complaint rests on is averaged away: a column keeps the extremes of its minutes
// and the loss of its worst minute, so a single minute with one lost echo still shows in a
// column that pools a day.
struct MinuteColumn {
  int minutes = 0;  // minutes with a record that overlap the column; 0: nothing was measured
  int echoesSent = 0;
  int echoesLost = 0;
  double worstLossPercent = 0;  // the highest loss of a single minute
  int gatewayLost = 0;          // echoes to the box that went unanswered
  int lookupFailures = 0;
  std::optional<double> roundTripMinMs;     // the lowest minimum
  std::optional<double> roundTripMedianMs;  // the median of the minutes' medians
  std::optional<double> roundTripP95Ms;     // the highest 95th percentile
  std::optional<double> roundTripMaxMs;     // the highest maximum
};

// Column i covers [from + i * (to - from) / columns, from + (i + 1) * (to - from) / columns). A
// minute goes to every column it overlaps (when zoomed in, one minute spans many columns).
// `minutes` must be ordered by start (as the database and the recorder give them). Empty when
// columns <= 0 or to <= from.
std::vector<MinuteColumn> minuteColumns(const std::vector<MinuteRecord>& minutes, UnixMs from,
                                        UnixMs to, int columns);

}  // namespace kvz::evidence
