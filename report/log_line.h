#pragma once

#include <cstdint>

#include "report/civil_date.h"

namespace kvz::report {

// One understood line of kvz.log.
enum class LineKind {
  Start,   // "Démarrage surveillance :" D " à " T
  Stop,    // "Arrêt surveillance :" D " à " T
  Outage,  // D " " down-time " " length
};

// For a start or stop line, begin == end == the moment written. For an outage record, the
// date is the day on which the outage ended and the first time the moment it was found, so
// the end is the first moment at or after that down time plus the length that still falls
// on the written date: end = down + length on that date, and the down moment lies as many
// days earlier as the sum crossed midnight.
struct LogLine {
  LineKind kind = LineKind::Start;
  Moment begin = 0;
  Moment end = 0;

  std::int64_t lengthSeconds() const { return end - begin; }
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

}  // namespace kvz::report
