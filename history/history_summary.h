#pragma once

#include <QString>
#include <optional>

#include "history/chart_content.h"
#include "history/time_range.h"

namespace kvz::history {

// The figures of the line above the chart, over the visible range.
struct RangeSummary {
  UnixMs monitoredMs = 0;  // minutes with a record, clipped to the range
  UnixMs downMs = 0;       // outages over 10 s (time-outs excluded), clipped to the range
  int outages = 0;         // outages over 10 s that overlap the range
  int timeOuts = 0;
  std::optional<double> availabilityPercent;  // none when nothing was monitored
  std::optional<double> medianRoundTripMs;    // median of the minutes' medians
  std::optional<double> lossPercent;          // all echoes lost over all echoes sent
  bool operator==(const RangeSummary&) const = default;
};

RangeSummary summarize(const ChartContent& content, TimeRange range);

// "Disponibilité 99,87 % · 2 coupures · 3 time-outs · aller-retour médian 12,4 ms · pertes
// 0,42 %", with "aucune mesure" where nothing was monitored.
QString summaryText(const RangeSummary& summary);

}  // namespace kvz::history
