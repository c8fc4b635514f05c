#pragma once

#include <cstdint>

#include "report/log_line.h"

namespace kvz::testing {

// The lines of kvz.log as the report reads them, placed at given moments.
inline report::LogLine startLine(report::Moment moment) {
  return {report::LineKind::Start, moment, moment};
}
inline report::LogLine stopLine(report::Moment moment) {
  return {report::LineKind::Stop, moment, moment};
}
inline report::LogLine outageLine(report::Moment begin, std::int64_t seconds) {
  return {report::LineKind::Outage, begin, begin + seconds};
}

}  // namespace kvz::testing
