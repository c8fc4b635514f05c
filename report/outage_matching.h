#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "evidence/evidence_records.h"
#include "report/civil_date.h"

namespace kvz::report {

// kvz.log writes an outage's down moment as a local wall-clock time to the second; kvz.db keeps
// the same detection in milliseconds. The two agree to the second; two seconds either way
// still match, for a log written just as the clock was set.
inline constexpr std::int64_t kMatchToleranceSeconds = 2;

// The database outage (kind Outage: the only kind kvz.log records) whose detection falls on
// the log's down moment, the nearest when several do. outages: in order of detectedDownAt. A
// down moment in the hour repeated when the clock goes back is read as its first occurrence:
// the second one is tried too.
std::optional<std::size_t> matchingOutage(const std::vector<evidence::OutageRecord>& outages,
                                          Moment logDown);

}  // namespace kvz::report
