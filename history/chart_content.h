#pragma once

#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "evidence/compact_minute.h"
#include "evidence/evidence_records.h"
#include "evidence/minute_columns.h"
#include "history/live_history.h"
#include "history/time_range.h"

namespace kvz::history {

// Everything a chart of the line draws, from kvz.db and from the session's memory.
struct ChartContent {
  std::vector<CompactMinute> minutes;  // ordered by start; the last one may be in progress
  // Or the minutes already reduced to the chart's pixel columns over the range drawn (as many
  // as plotColumnCount gives), for a stretch too long to hold its minutes: a report's year.
  std::vector<evidence::MinuteColumn> columns;
  std::vector<OutageRecord> outages;  // closed outages and time-outs, ordered by their cut
  // The longest of their spans, where the one who fills them keeps it: only the outages cut
  // that long before a stretch can reach into it. Unknown (the largest value): all are looked
  // at.
  UnixMs longestOutageMs = std::numeric_limits<UnixMs>::max();
  std::optional<OutageRecord> openOutage;             // going on now, lasting until `now`
  const std::deque<SecondSample>* seconds = nullptr;  // the session's last seconds, if any
  UnixMs now = 0;
};

// Where an outage's cut lies, as its probes bound it: from its first unanswered probe to its
// first answered one (the last unanswered one plus a second when it never came back, or `now`
// for the one going on).
struct OutageSpan {
  UnixMs from = 0;
  UnixMs to = 0;
};
OutageSpan spanOf(const OutageRecord& outage);
OutageSpan spanOfOpen(const OutageRecord& outage, UnixMs now);

// The closed outages and time-outs that may reach into `range`: those cut before its end, from
// the longest outage's length before its start (a month of them otherwise walked again at each
// live second).
std::span<const OutageRecord> outagesReaching(const ChartContent& content, TimeRange range);

}  // namespace kvz::history
