#pragma once

#include <cstdint>
#include <vector>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// The probes of one minute, gathered as they come and summed up into its MinuteRecord.
class MinuteAggregate {
 public:
  explicit MinuteAggregate(UnixMs minuteStart) : minuteStart_(minuteStart) {}

  // The whole UTC minute a moment belongs to (moments before 1970 included).
  static UnixMs minuteOf(UnixMs moment);

  UnixMs minuteStart() const { return minuteStart_; }
  void add(const ProbeObservation& probe);
  MinuteRecord record() const;

 private:
  UnixMs minuteStart_;
  int echoesSent_ = 0;
  int echoesLost_ = 0;
  int gatewaySent_ = 0;
  int gatewayLost_ = 0;
  int lookupFailures_ = 0;
  std::vector<double> roundTripsMs_;  // answered echoes, in the order they were sent
};

}  // namespace kvz::evidence
