#pragma once

#include <functional>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// The wall clock as the evidence keeps it: UTC milliseconds since 1970. Passed in, so that
// tests run an hour of probes in microseconds.
using WallClock = std::function<UnixMs()>;

// The system's wall clock.
UnixMs systemWallClockMs();

}  // namespace kvz::evidence
