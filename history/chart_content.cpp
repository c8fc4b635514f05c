/*
 * Gives outages the stretch of time they cover, at least one second long, and finds those that may
 * reach into a range by two binary searches. These need content.outages ordered by
 * firstUnansweredSentAt; the span returned points into it.
 */
#include "history/chart_content.h"

#include <algorithm>

namespace kvz::history {

OutageSpan spanOf(const OutageRecord& outage) {
  const UnixMs to = outage.firstAnsweredSentAt.value_or(outage.lastUnansweredSentAt + 1000);
  return {outage.firstUnansweredSentAt, std::max(to, outage.firstUnansweredSentAt + 1000)};
}

OutageSpan spanOfOpen(const OutageRecord& outage, UnixMs now) {
  return {outage.firstUnansweredSentAt, std::max(now, outage.firstUnansweredSentAt + 1000)};
}

std::span<const OutageRecord> outagesReaching(const ChartContent& content, TimeRange range) {
  const auto cutBefore = [](UnixMs moment) {
    return [moment](const OutageRecord& outage) { return outage.firstUnansweredSentAt < moment; };
  };
  const auto& outages = content.outages;
  const auto end = std::partition_point(outages.begin(), outages.end(), cutBefore(range.to));
  constexpr UnixMs kEarliest = std::numeric_limits<UnixMs>::min();
  // Compared by adding, since the subtraction could overflow near the lowest moment. With from at
  // 100000 and a longest outage of 30000, outages that start before 70000 are left out.
  const UnixMs earliest = range.from < kEarliest + content.longestOutageMs
                              ? kEarliest
                              : range.from - content.longestOutageMs;
  const auto begin = std::partition_point(outages.begin(), end, cutBefore(earliest));
  return {begin, end};
}

}  // namespace kvz::history
