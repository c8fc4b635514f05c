#include "evidence/minute_columns.h"

#include <algorithm>

namespace kvz::evidence {

namespace {

constexpr UnixMs kMinuteMs = 60'000;

void keepLowest(std::optional<double>& kept, const std::optional<double>& value) {
  if (value && (!kept || *value < *kept)) kept = value;
}

void keepHighest(std::optional<double>& kept, const std::optional<double>& value) {
  if (value && (!kept || *value > *kept)) kept = value;
}

void add(MinuteColumn& column, const MinuteRecord& minute) {
  ++column.minutes;
  column.echoesSent += minute.echoesSent;
  column.echoesLost += minute.echoesLost;
  if (minute.echoesSent > 0) {
    column.worstLossPercent =
        std::max(column.worstLossPercent, 100.0 * minute.echoesLost / double(minute.echoesSent));
  }
  column.gatewayLost += minute.gatewayLost;
  column.lookupFailures += minute.lookupFailures;
  keepLowest(column.roundTripMinMs, minute.roundTripMinMs);
  keepHighest(column.roundTripP95Ms, minute.roundTripP95Ms);
  keepHighest(column.roundTripMaxMs, minute.roundTripMaxMs);
}

std::optional<double> medianOf(std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::vector<MinuteColumn> minuteColumns(const std::vector<MinuteRecord>& minutes, UnixMs from,
                                        UnixMs to, int columns) {
  std::vector<MinuteColumn> result;
  if (columns <= 0 || to <= from) return result;
  result.resize(std::size_t(columns));
  const double span = double(to - from);
  const auto columnOf = [&](UnixMs moment) {
    return std::clamp(int(double(moment - from) * columns / span), 0, columns - 1);
  };
  // The medians of each column's minutes; the columns are filled in order, since the minutes
  // are, so one list serves them all.
  std::vector<double> medians;
  int mediansOf = -1;
  const auto closeMedians = [&] {
    if (mediansOf >= 0) result[std::size_t(mediansOf)].roundTripMedianMs = medianOf(medians);
    medians.clear();
  };
  auto it = std::lower_bound(
      minutes.begin(), minutes.end(), from - kMinuteMs + 1,
      [](const MinuteRecord& minute, UnixMs start) { return minute.minuteStart < start; });
  for (; it != minutes.end() && it->minuteStart < to; ++it) {
    const int first = columnOf(std::max(it->minuteStart, from));
    const int last = columnOf(std::min(it->minuteStart + kMinuteMs, to) - 1);
    for (int column = first; column <= last; ++column) {
      add(result[std::size_t(column)], *it);
      if (!it->roundTripMedianMs) continue;
      if (column != mediansOf) {
        closeMedians();
        mediansOf = column;
      }
      medians.push_back(*it->roundTripMedianMs);
    }
  }
  closeMedians();
  return result;
}

}  // namespace kvz::evidence
