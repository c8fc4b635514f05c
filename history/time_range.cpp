/*
 * Converts between moments and pixel columns, and derives new time ranges from old ones. Live
 * ranges leave a lead after the present; followed() keeps such a frame until the present falls
 * outside it, then asks liveFrame() for the next.
 */
#include "history/time_range.h"

#include <algorithm>
#include <cmath>

namespace kvz::history {

double TimeAxis::x(UnixMs moment) const {
  if (range_.span() <= 0) return left_;
  return left_ + double(moment - range_.from) * width_ / double(range_.span());
}

UnixMs TimeAxis::at(double x) const {
  if (width_ <= 0) return range_.from;
  return range_.from + UnixMs(std::llround((x - left_) * double(range_.span()) / width_));
}

TimeRange zoomed(TimeRange range, double factor, double anchor) {
  anchor = std::clamp(anchor, 0.0, 1.0);
  const double oldSpan = double(range.span());
  const UnixMs span =
      std::clamp<UnixMs>(UnixMs(std::llround(oldSpan * factor)), kShortestSpanMs, kLongestSpanMs);
  const UnixMs pivot = range.from + UnixMs(std::llround(oldSpan * anchor));
  // Example: 0..600000 at factor 0.5 and anchor 0.25 gives span 300000 and pivot 150000, hence
  // from 75000.
  const UnixMs from = pivot - UnixMs(std::llround(double(span) * anchor));
  return {from, from + span};
}

TimeRange panned(TimeRange range, UnixMs by) {
  return {range.from + by, range.to + by};
}

TimeRange endingAt(UnixMs end, UnixMs span) {
  return {end - span, end};
}

namespace {
constexpr UnixMs kLongestLeadMs = 60 * 60'000;
}  // namespace

TimeRange liveFrame(UnixMs now, UnixMs span) {
  const UnixMs lead = std::min(span / 10, kLongestLeadMs);
  return endingAt(now + lead, span);
}

// Example: past 900000 gives 1000001, whose lead in liveFrame() is 100000, which leaves 900001
// before the present.
UnixMs liveSpanShowing(UnixMs past) {
  // The lead is a tenth of the whole span: a ninth of the past (one more for the rounding).
  return past + std::min(past / 9 + 1, kLongestLeadMs);
}

TimeRange followed(TimeRange frame, UnixMs now) {
  if (now >= frame.from && now < frame.to) return frame;
  return liveFrame(now, frame.span());
}

}  // namespace kvz::history
