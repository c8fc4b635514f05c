#pragma once

#include <cstdint>
#include <optional>

#include "report/civil_date.h"

namespace kvz::report {

// The days a report covers (--from / --to), both ends included; an open end is unlimited.
struct ReportPeriod {
  std::optional<DayNumber> firstDay;
  std::optional<DayNumber> lastDay;

  Moment begin() const { return firstDay ? startOfDay(*firstDay) : INT64_MIN / 2; }
  Moment end() const { return lastDay ? startOfDay(*lastDay + 1) : INT64_MAX / 2; }
  bool isEmpty() const { return firstDay && lastDay && *firstDay > *lastDay; }
};

}  // namespace kvz::report
