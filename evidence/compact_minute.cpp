/*
 * Packs a minute's record into the chart's smaller form: of() converts field by field, clamping
 * counts and round trips before they are narrowed.
 */
#include "evidence/compact_minute.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvz::evidence {

namespace {

// A bare cast would wrap 70,000 to 4,464; clamped, it becomes 65,535, and a negative count becomes
// 0.
std::uint16_t count(int value) {
  return std::uint16_t(std::clamp(value, 0, int(std::numeric_limits<std::uint16_t>::max())));
}

}  // namespace

// Division truncates toward zero, so a negative remainder takes one more off: -1 ms gives minute
// -1, not 0.
std::int32_t CompactMinute::numberOf(UnixMs minuteStart) {
  // Rounded down, moments before 1970 included.
  const UnixMs number = minuteStart / kMinuteMs - (minuteStart % kMinuteMs < 0 ? 1 : 0);
  return std::int32_t(number);
}

std::uint32_t CompactMinute::microseconds(const std::optional<double>& milliseconds) {
  if (!milliseconds) return kNoRoundTrip;
  const double us = std::round(*milliseconds * 1000.0);
  // Stops one below kNoRoundTrip, so a huge round trip isn't read back as unanswered.
  return std::uint32_t(std::clamp(us, 0.0, double(kNoRoundTrip - 1)));
}

CompactMinute CompactMinute::of(const MinuteRecord& minute) {
  CompactMinute compact;
  compact.minuteNumber = numberOf(minute.minuteStart);
  compact.echoesSent = count(minute.echoesSent);
  compact.echoesLost = count(minute.echoesLost);
  compact.gatewayLost = count(minute.gatewayLost);
  compact.lookupFailures = count(minute.lookupFailures);
  compact.roundTripMinUs = microseconds(minute.roundTripMinMs);
  compact.roundTripMedianUs = microseconds(minute.roundTripMedianMs);
  compact.roundTripP95Us = microseconds(minute.roundTripP95Ms);
  compact.roundTripMaxUs = microseconds(minute.roundTripMaxMs);
  return compact;
}

}  // namespace kvz::evidence
