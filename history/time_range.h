#pragma once

#include <cstdint>

#include "evidence/evidence_records.h"

namespace kvz::history {

using evidence::UnixMs;

// The stretch of time a chart shows, [from, to), and how it maps to the pixel columns of a
// plot from `left` over `width` pixels.
struct TimeRange {
  UnixMs from = 0;
  UnixMs to = 0;

  UnixMs span() const { return to - from; }
  bool operator==(const TimeRange&) const = default;
};

// The shortest and longest stretches a chart zooms to: two minutes (a second is then a
// readable width) and twenty years.
inline constexpr UnixMs kShortestSpanMs = 2 * 60'000;
inline constexpr UnixMs kLongestSpanMs = 20LL * 366 * 86'400'000;

class TimeAxis {
 public:
  TimeAxis(TimeRange range, double left, double width)
      : range_(range), left_(left), width_(width) {}

  // The horizontal position of a moment (outside the plot for moments outside the range).
  double x(UnixMs moment) const;
  // The moment at a horizontal position.
  UnixMs at(double x) const;

  const TimeRange& range() const { return range_; }
  double left() const { return left_; }
  double width() const { return width_; }

 private:
  TimeRange range_;
  double left_;
  double width_;
};

// The range zoomed by `factor` (below 1 zooms in, above 1 out) around the moment at `anchor`,
// a share of the width from the left (0 to 1), which stays where it is on screen. The span
// stays within kShortestSpanMs..kLongestSpanMs.
TimeRange zoomed(TimeRange range, double factor, double anchor);

// The range moved later by `by` (earlier when negative), its span unchanged.
TimeRange panned(TimeRange range, UnixMs by);

// The range of the given span that ends at `end`.
TimeRange endingAt(UnixMs end, UnixMs span);

// The live frame of `span` around the present `now`: the present at nine tenths of its width
// (an hour before its end on spans over ten hours), so that the seconds to come are drawn into
// a picture that stays put instead of one that slides at every second.
TimeRange liveFrame(UnixMs now, UnixMs span);
// The span of a live frame that shows at least `past` before the present, its lead added.
UnixMs liveSpanShowing(UnixMs past);
// The live frame as time goes on: the same range while the present lies within it, the next
// frame once the present reaches its end (or has left it).
TimeRange followed(TimeRange frame, UnixMs now);

}  // namespace kvz::history
