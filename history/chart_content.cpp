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

}  // namespace kvz::history
