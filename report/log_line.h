#pragma once

#include <cstdint>

#include "logformat/log_line_text.h"
#include "report/civil_date.h"

namespace kvz::report {

using LineKind = logformat::LineKind;

// One understood line of kvz.log, placed on the absolute time scale. For a start or stop line,
// begin == end == the moment written. For an outage record, begin is the moment the outage was
// found and end = begin + its length; the end falls on the record's date.
struct LogLine {
  LineKind kind = LineKind::Start;
  Moment begin = 0;
  Moment end = 0;

  std::int64_t lengthSeconds() const { return end - begin; }
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

}  // namespace kvz::report
