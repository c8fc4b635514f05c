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

// The median of `values` (the upper one of an even number), which it reorders.
double medianOf(std::vector<double>& values) {
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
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
  filled_.back().column.roundTripMedianMs = medianOf(medians_);
  medians_.clear();
}

std::vector<ColumnRun>::iterator MinuteColumns::splitBefore(int column) {
  // Most often within the last run: a minute that shares a column with the one before.
  if (filled_.back().first == column) return std::prev(filled_.end());
  const auto after =
      filled_.back().first < column
          ? filled_.end()
          : std::partition_point(filled_.begin(), filled_.end(),
                                 [column](const ColumnRun& run) { return run.first < column; });
  if (after == filled_.begin()) return after;
  const auto split = std::prev(after);
  if (split->end <= column) return after;
  ColumnRun right = *split;
  right.first = column;
  split->end = column;
  // The last run's median is open: the left part's is closed now, the right part keeps the
  // medians gathered so far.
  if (after == filled_.end() && !medians_.empty())
    split->column.roundTripMedianMs = medianOf(medians_);
  return filled_.insert(after, std::move(right));
}

void MinuteColumns::add(const CompactMinute& minute) {
  const UnixMs start = minute.minuteStart();
  if (count_ == 0 || start + kMinuteMs <= from_ || start >= to_) return;
  const auto columnOf = [&](UnixMs moment) {
    return std::clamp(int(double(moment - from_) / msPerColumn_), 0, count_ - 1);
  };
  const int first = std::max(columnOf(std::max(start, from_)), keepFrom_);
  const int end = std::min(columnOf(std::min(start + kMinuteMs, to_) - 1), keepTo_ - 1) + 1;
  if (first >= end) return;
  const std::optional<double> median = minute.roundTripMedianMs();
  int from = first;
  if (!filled_.empty() && first < filled_.back().end) {
    // Columns already held: the one it shares with the minute before, or those of a minute out
    // of order (never from kvz.db), counted there without its median. Columns between them that
    // hold nothing are left empty.
    const int heldEnd = std::min(end, filled_.back().end);
    splitBefore(heldEnd);
    for (auto run = splitBefore(first); run != filled_.end() && run->first < heldEnd; ++run) {
      kvz::evidence::add(run->column, minute);
      if (median && std::next(run) == filled_.end()) medians_.push_back(*median);
    }
    from = heldEnd;
  }
  if (from >= end) return;
  closeMedians();
  ColumnRun run{from, end, {}};
  kvz::evidence::add(run.column, minute);
  filled_.push_back(std::move(run));
  if (median) medians_.push_back(*median);
}

std::vector<MinuteColumn> MinuteColumns::filledColumns() {
  closeMedians();
  std::vector<MinuteColumn> columns;
  for (const ColumnRun& run : filled_)
    columns.insert(columns.end(), std::size_t(run.end - run.first), run.column);
  filled_.clear();
  return columns;
}

std::vector<MinuteColumn> MinuteColumns::columns() {
  closeMedians();
  std::vector<MinuteColumn> all(static_cast<std::size_t>(count_));
  for (const ColumnRun& run : filled_)
    std::fill(all.begin() + run.first, all.begin() + run.end, run.column);
  filled_.clear();
  return all;
}

std::vector<ColumnRun> MinuteColumns::runs(int first, int end) {
  closeMedians();
  // Clipped where they are: a copy of a chart's runs is a block large enough to be mapped
  // afresh, page by page, at each redraw.
  std::erase_if(filled_, [&](ColumnRun& run) {
    run.first = std::max(run.first, first);
    run.end = std::min(run.end, end);
    return run.first >= run.end;
  });
  return std::move(filled_);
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
