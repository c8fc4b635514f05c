#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "evidence/compact_minute.h"
#include "evidence/evidence_records.h"
#include "evidence/minute_columns.h"
#include "history/live_history.h"

namespace kvz::history {

// Everything a chart of the line draws, from kvz.db and from the session's memory.
struct ChartContent {
  std::vector<CompactMinute> minutes;  // ordered by start; the last one may be in progress
  // Or the minutes already reduced to the chart's pixel columns over the range drawn (as many
  // as plotColumnCount gives), for a stretch too long to hold its minutes: a report's year.
  std::vector<evidence::MinuteColumn> columns;
  std::vector<OutageRecord> outages;       // closed outages and time-outs, ordered by their cut
  std::optional<OutageRecord> openOutage;  // going on now, lasting until `now`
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

}  // namespace kvz::history
