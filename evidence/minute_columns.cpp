#include "evidence/minute_columns.h"

#include <algorithm>

namespace kvz::evidence {

namespace {

constexpr UnixMs kMinuteMs = CompactMinute::kMinuteMs;

void keepLowest(std::optional<double>& kept, const std::optional<double>& value) {
  if (value && (!kept || *value < *kept)) kept = value;
}

void keepHighest(std::optional<double>& kept, const std::optional<double>& value) {
  if (value && (!kept || *value > *kept)) kept = value;
}

void add(MinuteColumn& column, const CompactMinute& minute) {
  const UnixMs start = minute.minuteStart();
  if (column.minutes == 0) column.firstStart = start;
  column.lastEnd = start + kMinuteMs;
  ++column.minutes;
  column.echoesSent += minute.echoesSent;
  column.echoesLost += minute.echoesLost;
  if (minute.echoesLost > 0) ++column.lostMinutes;
  if (minute.echoesSent > 0) {
    column.worstLossPercent =
        std::max(column.worstLossPercent, 100.0 * minute.echoesLost / double(minute.echoesSent));
  }
  column.gatewayLost += minute.gatewayLost;
  column.lookupFailures += minute.lookupFailures;
  keepLowest(column.roundTripMinMs, minute.roundTripMinMs());
  keepHighest(column.roundTripP95Ms, minute.roundTripP95Ms());
  keepHighest(column.roundTripMaxMs, minute.roundTripMaxMs());
}

UnixMs ceilToMinute(UnixMs moment) {
  const UnixMs below = moment - ((moment % kMinuteMs) + kMinuteMs) % kMinuteMs;
  return below == moment ? moment : below + kMinuteMs;
}

}  // namespace

MinuteColumns::MinuteColumns(UnixMs from, UnixMs to, int columns)
    : from_(from), to_(to), count_(columns > 0 && to > from ? columns : 0) {
  if (count_ > 0) msPerColumn_ = double(to - from) / count_;
}

MinuteColumns MinuteColumns::ofWholeMinutes(UnixMs from, UnixMs to, std::size_t maxPoints,
                                            std::size_t minuteCount) {
  const auto budget = UnixMs(std::max<std::size_t>(maxPoints, 1));
  const UnixMs span = std::max<UnixMs>(to - from, kMinuteMs);
  const UnixMs minutesInSpan = (span + kMinuteMs - 1) / kMinuteMs;
  const UnixMs runMinutes = UnixMs(minuteCount) <= budget
                                ? 1
                                : std::max<UnixMs>(1, (minutesInSpan + budget - 1) / budget);
  const UnixMs runMs = runMinutes * kMinuteMs;
  // Minutes start on whole minutes: runs that start on one too hold each minute whole.
  const UnixMs first = ceilToMinute(from);
  const UnixMs runs = std::max<UnixMs>(1, (std::max(to, first + 1) - first + runMs - 1) / runMs);
  return MinuteColumns(first, first + runs * runMs, int(runs));
}

void MinuteColumns::closeMedians() {
  if (filled_.empty() || medians_.empty()) return;
  const auto middle = medians_.begin() + std::ptrdiff_t(medians_.size() / 2);
  std::nth_element(medians_.begin(), middle, medians_.end());
  filled_.back().roundTripMedianMs = *middle;
  medians_.clear();
}

void MinuteColumns::add(const CompactMinute& minute) {
  const UnixMs start = minute.minuteStart();
  if (count_ == 0 || start + kMinuteMs <= from_ || start >= to_) return;
  const auto columnOf = [&](UnixMs moment) {
    return std::clamp(int(double(moment - from_) / msPerColumn_), 0, count_ - 1);
  };
  const int first = std::max(columnOf(std::max(start, from_)), keepFrom_);
  const int last = std::min(columnOf(std::min(start + kMinuteMs, to_) - 1), keepTo_ - 1);
  const std::optional<double> median = minute.roundTripMedianMs();
  for (int index = first; index <= last; ++index) {
    if (indices_.empty() || index > indices_.back()) {
      closeMedians();
      filled_.emplace_back();
      indices_.push_back(index);
    } else if (index < indices_.back()) {
      // A minute out of order (never from kvz.db): counted, without its median.
      const auto at = std::lower_bound(indices_.begin(), indices_.end(), index);
      if (at == indices_.end() || *at != index) continue;
      kvz::evidence::add(filled_[std::size_t(at - indices_.begin())], minute);
      continue;
    }
    kvz::evidence::add(filled_.back(), minute);
    if (median) medians_.push_back(*median);
  }
}

std::vector<MinuteColumn> MinuteColumns::filledColumns() {
  closeMedians();
  indices_.clear();
  return std::move(filled_);
}

std::vector<MinuteColumn> MinuteColumns::columns(int first, int end) {
  closeMedians();
  first = std::clamp(first, 0, count_);
  end = std::clamp(end, first, count_);
  std::vector<MinuteColumn> some(static_cast<std::size_t>(end - first));
  for (std::size_t i = 0; i < filled_.size(); ++i) {
    if (indices_[i] >= first && indices_[i] < end)
      some[std::size_t(indices_[i] - first)] = std::move(filled_[i]);
  }
  filled_.clear();
  indices_.clear();
  return some;
}

std::vector<MinuteColumn> minuteColumns(std::span<const CompactMinute> minutes, UnixMs from,
                                        UnixMs to, int columns) {
  MinuteColumns reduction(from, to, columns);
  if (columns <= 0 || to <= from) return {};
  // Only the minutes that can reach into the stretch.
  auto it = std::lower_bound(
      minutes.begin(), minutes.end(), from - kMinuteMs + 1,
      [](const CompactMinute& minute, UnixMs start) { return minute.minuteStart() < start; });
  for (; it != minutes.end() && it->minuteStart() < to; ++it) reduction.add(*it);
  return reduction.columns();
}

}  // namespace kvz::evidence
