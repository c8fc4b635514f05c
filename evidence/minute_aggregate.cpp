#include "evidence/minute_aggregate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kvz::evidence {
namespace {

constexpr UnixMs kMinuteMs = 60'000;

// The p-quantile of sorted values, interpolated linearly between the two nearest ranks (the
// estimate spreadsheets' PERCENTILE.INC and most statistics packages give by default): its
// 0.5 is the usual median, the mean of the middle two for an even count.
double quantile(const std::vector<double>& sorted, double p) {
  const double rank = p * double(sorted.size() - 1);
  const auto below = std::size_t(std::floor(rank));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (rank - double(below)) * (sorted[above] - sorted[below]);
}

}  // namespace

UnixMs MinuteAggregate::minuteOf(UnixMs moment) {
  // Floor, not truncation: a moment before 1970 belongs to the minute that starts before it.
  const UnixMs quotient = moment / kMinuteMs;
  return (moment % kMinuteMs < 0 ? quotient - 1 : quotient) * kMinuteMs;
}

void MinuteAggregate::add(const ProbeObservation& probe) {
  ++echoesSent_;
  if (probe.answered) {
    roundTripsMs_.push_back(probe.roundTripMs);
  } else {
    ++echoesLost_;
  }
  if (probe.lookupFailed) ++lookupFailures_;
  if (probe.gateway != SideEchoOutcome::NotSent) ++gatewaySent_;
  if (probe.gateway == SideEchoOutcome::Lost) ++gatewayLost_;
}

MinuteRecord MinuteAggregate::record() const {
  MinuteRecord minute;
  minute.minuteStart = minuteStart_;
  minute.echoesSent = echoesSent_;
  minute.echoesLost = echoesLost_;
  minute.gatewaySent = gatewaySent_;
  minute.gatewayLost = gatewayLost_;
  minute.lookupFailures = lookupFailures_;
  if (roundTripsMs_.empty()) return minute;

  std::vector<double> sorted(roundTripsMs_.begin(), roundTripsMs_.end());
  std::sort(sorted.begin(), sorted.end());
  minute.roundTripMinMs = sorted.front();
  minute.roundTripMedianMs = quantile(sorted, 0.5);
  minute.roundTripP95Ms = quantile(sorted, 0.95);
  minute.roundTripMaxMs = sorted.back();
  if (roundTripsMs_.size() >= 2) {
    // Consecutive answered echoes, in the order sent: a lost echo between two leaves them
    // consecutive, as a jitter buffer sees the packets that do arrive.
    double sum = 0;
    for (std::size_t i = 1; i < roundTripsMs_.size(); ++i)
      sum += std::abs(roundTripsMs_[i] - roundTripsMs_[i - 1]);
    minute.jitterMs = sum / double(roundTripsMs_.size() - 1);
  }
  return minute;
}

}  // namespace kvz::evidence
