#pragma once

#include <random>

#include "evidence/evidence_records.h"

namespace kvz::bench {

// A minute of a home line for the benchmarks' simulated years: round trips around 12 ms with a
// tail, a lost echo now and then, the box always answering.
inline evidence::MinuteRecord typicalMinute(evidence::UnixMs start, std::mt19937& random) {
  std::uniform_real_distribution<double> low(7.0, 11.0);
  std::uniform_real_distribution<double> spread(0.0, 30.0);
  std::uniform_int_distribution<int> loss(0, 40);
  evidence::MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = loss(random) == 0 ? 1 : 0;
  minute.roundTripMinMs = low(random);
  minute.roundTripMedianMs = *minute.roundTripMinMs + 3.0 + spread(random) / 10.0;
  minute.roundTripP95Ms = *minute.roundTripMedianMs + spread(random);
  minute.roundTripMaxMs = *minute.roundTripP95Ms + spread(random) * 3.0;
  minute.jitterMs = spread(random) / 7.0;
  minute.gatewaySent = 60;
  return minute;
}

}  // namespace kvz::bench
