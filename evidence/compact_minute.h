#pragma once

#include <cstdint>
#include <optional>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// One minute as a chart holds it, in 28 bytes rather than a MinuteRecord's 112: its start as a
// minute number, its counts as small integers (a minute holds sixty probes), its round trips to
// the microsecond (as kvz.db stores them). A month of minutes is 1.2 MB, a year 14 MB. The
// jitter and the box's echoes sent, which no chart shows, are left out.
struct CompactMinute {
  static constexpr std::uint32_t kNoRoundTrip = 0xFFFF'FFFF;
  static constexpr UnixMs kMinuteMs = 60'000;

  std::int32_t minuteNumber = 0;  // minutes since 1970-01-01 00:00 UTC
  std::uint16_t echoesSent = 0;
  std::uint16_t echoesLost = 0;
  std::uint16_t gatewayLost = 0;
  std::uint16_t lookupFailures = 0;
  // Microseconds; kNoRoundTrip when no echo of the minute was answered.
  std::uint32_t roundTripMinUs = kNoRoundTrip;
  std::uint32_t roundTripMedianUs = kNoRoundTrip;
  std::uint32_t roundTripP95Us = kNoRoundTrip;
  std::uint32_t roundTripMaxUs = kNoRoundTrip;

  // Counts beyond 65,535 are held as 65,535 and round trips beyond 71 minutes as 71 minutes:
  // neither happens in a minute of one probe a second.
  static CompactMinute of(const MinuteRecord& minute);
  static std::int32_t numberOf(UnixMs minuteStart);
  static std::uint32_t microseconds(const std::optional<double>& milliseconds);

  UnixMs minuteStart() const { return UnixMs(minuteNumber) * kMinuteMs; }
  bool answered() const { return roundTripMedianUs != kNoRoundTrip; }
  std::optional<double> roundTripMinMs() const { return milliseconds(roundTripMinUs); }
  std::optional<double> roundTripMedianMs() const { return milliseconds(roundTripMedianUs); }
  std::optional<double> roundTripP95Ms() const { return milliseconds(roundTripP95Us); }
  std::optional<double> roundTripMaxMs() const { return milliseconds(roundTripMaxUs); }

 private:
  static std::optional<double> milliseconds(std::uint32_t microseconds) {
    if (microseconds == kNoRoundTrip) return std::nullopt;
    return double(microseconds) / 1000.0;
  }
};

static_assert(sizeof(CompactMinute) == 28);

}  // namespace kvz::evidence
