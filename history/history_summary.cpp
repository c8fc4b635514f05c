/*
 * Condenses the minutes and outages of a time range into a few figures, then words them as one
 * French line. Figures without data behind them stay unset, and the text leaves them out or,
 * without monitored time, says only that nothing was measured.
 */
#include "history/history_summary.h"

#include <QStringList>
#include <algorithm>
#include <vector>

#include "history/french_text.h"

namespace kvz::history {

namespace {

constexpr UnixMs kMinuteMs = 60'000;

// Touching or disjoint spans give 0, not a negative length.
UnixMs overlap(OutageSpan span, TimeRange range) {
  return std::max<UnixMs>(0, std::min(span.to, range.to) - std::max(span.from, range.from));
}

}  // namespace

RangeSummary summarize(const ChartContent& content, TimeRange range) {
  RangeSummary summary;
  std::vector<double> medians;
  long long sent = 0;
  long long lost = 0;
  // Finds the first minute ending after the range starts, which needs minutes sorted by start.
  // With from = 150000 the bound is 90001: the minute at 60000 is skipped, the one at 120000 is
  // kept and adds 30000 ms.
  auto minute = std::lower_bound(
      content.minutes.begin(), content.minutes.end(), range.from - kMinuteMs + 1,
      [](const CompactMinute& m, UnixMs start) { return m.minuteStart() < start; });
  for (; minute != content.minutes.end() && minute->minuteStart() < range.to; ++minute) {
    const UnixMs start = minute->minuteStart();
    summary.monitoredMs += overlap({start, start + kMinuteMs}, range);
    // Echoes and medians count whole, even for a minute only partly in the range.
    sent += minute->echoesSent;
    lost += minute->echoesLost;
    if (const auto median = minute->roundTripMedianMs()) medians.push_back(*median);
  }
  const auto countOutage = [&](OutageSpan span) {
    const UnixMs down = overlap(span, range);
    if (down <= 0) return;
    ++summary.outages;
    summary.downMs += down;
  };
  for (const OutageRecord& outage : outagesReaching(content, range)) {
    // Time-outs are counted but add nothing to the down time, so they don't lower availability.
    if (outage.kind == evidence::OutageKind::TimeOut) {
      if (overlap(spanOf(outage), range) > 0) ++summary.timeOuts;
    } else {
      countOutage(spanOf(outage));
    }
  }
  if (content.openOutage) countOutage(spanOfOpen(*content.openOutage, content.now));

  if (summary.monitoredMs > 0) {
    // 30000 ms down out of 600000 monitored gives 95 %. Outages may also cover time without
    // minutes, so the down time can exceed the monitored time; the clamp then holds the result at
    // 0.
    summary.availabilityPercent = std::clamp(
        100.0 * double(summary.monitoredMs - summary.downMs) / double(summary.monitoredMs), 0.0,
        100.0);
  }
  if (!medians.empty()) {
    // The median of the minutes' medians, each weighing the same. An even count takes the upper
    // middle: 10, 12, 14, 20 gives 14.
    const auto middle = medians.begin() + std::ptrdiff_t(medians.size() / 2);
    std::nth_element(medians.begin(), middle, medians.end());
    summary.medianRoundTripMs = *middle;
  }
  if (sent > 0) summary.lossPercent = 100.0 * double(lost) / double(sent);
  return summary;
}

QString summaryText(const RangeSummary& summary) {
  if (!summary.availabilityPercent) {
    return QStringLiteral("Aucune mesure sur cette période");
  }
  const QString separator = QStringLiteral(" · ");
  QStringList parts;
  parts << QStringLiteral("Disponibilité %1 %").arg(decimalText(*summary.availabilityPercent, 2));
  parts << (summary.outages == 1 ? QStringLiteral("1 coupure")
                                 : QStringLiteral("%1 coupures").arg(summary.outages));
  parts << (summary.timeOuts == 1 ? QStringLiteral("1 time-out")
                                  : QStringLiteral("%1 time-outs").arg(summary.timeOuts));
  if (summary.medianRoundTripMs) {
    parts << QStringLiteral("aller-retour médian %1 ms")
                 .arg(decimalText(*summary.medianRoundTripMs, 1));
  }
  if (summary.lossPercent) {
    parts << QStringLiteral("pertes %1 %").arg(decimalText(*summary.lossPercent, 2));
  }
  return parts.join(separator);
}

}  // namespace kvz::history
