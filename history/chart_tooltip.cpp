/*
 * Builds the French text for the point of the chart under the pointer. The order of the tests is
 * the order of precedence: the outage going on, then the closed outages, then a live second, and
 * last the minute or pooled minutes of the pixel column. The first match is returned, and an empty
 * string means there is nothing to tell. The helpers before it each turn one record, or part of
 * one, into words.
 */
#include <algorithm>

#include "evidence/minute_columns.h"
#include "evidence/outage_cause.h"
#include "history/french_text.h"
#include "history/history_chart.h"

namespace kvz::history {

namespace {

using evidence::OutageKind;

constexpr UnixMs kMinuteMs = 60'000;
constexpr double kPointerSlack = 3.0;  // pixels around a thin span or a mark

QString causeOfText(const OutageRecord& outage) {
  return QString::fromStdString(evidence::causeText(outage));
}

QString outageText(const OutageRecord& outage) {
  const OutageSpan span = spanOf(outage);
  QString what;
  switch (outage.kind) {
    case OutageKind::TimeOut:
      what = QStringLiteral("Time-out");
      break;
    case OutageKind::OngoingAtStop:
      // The end was not seen, so the length is given as a lower bound and no end moment is
      // written.
      return QStringLiteral(
                 "Coupure en cours à l'arrêt du programme (cause : %1) : depuis %2, au "
                 "moins %3")
          .arg(causeOfText(outage), momentText(span.from), lengthText(span.to - span.from));
    case OutageKind::Outage:
      what = QStringLiteral("Coupure");
      break;
  }
  return QStringLiteral("%1 (cause : %2) : du %3 au %4, %5")
      .arg(what, causeOfText(outage), momentText(span.from), momentText(span.to),
           lengthText(span.to - span.from));
}

QString roundTripText(const std::optional<double>& median, const std::optional<double>& p95,
                      const std::optional<double>& lowest, const std::optional<double>& highest,
                      bool pooled) {
  // The median stands for all four figures: the others are dereferenced unchecked, so callers must
  // have them set whenever it is.
  if (!median) return QStringLiteral("aucun écho revenu");
  // A pooled 95th percentile is the highest of its minutes' own, hence only an upper bound for the
  // whole.
  return QStringLiteral("aller-retour médian %1 ms (95e centile %2%3 ms, extrêmes %4 à %5 ms)")
      .arg(decimalText(*median, 1), pooled ? QStringLiteral("au plus ") : QString(),
           decimalText(*p95, 1), decimalText(*lowest, 1), decimalText(*highest, 1));
}

// Starts with a comma so that it can close a sentence, and is empty when both counts are zero.
QString sideText(int gatewayLost, int lookupFailures) {
  QString text;
  if (gatewayLost > 0) text += QStringLiteral(", box sans réponse %1 fois").arg(gatewayLost);
  if (lookupFailures > 0)
    text += QStringLiteral(", %1 recherche(s) DNS en échec").arg(lookupFailures);
  return text;
}

QString minuteText(const CompactMinute& minute) {
  const double loss = minute.echoesSent > 0 ? 100.0 * minute.echoesLost / minute.echoesSent : 0;
  // Each further arg fills the lowest marker left, so the calls must keep the order of the
  // numbers. 3 echoes lost of 60 read as 5,0 %.
  return QStringLiteral("%1 : %2 ; échos perdus %3 sur %4 (%5 %)%6")
      .arg(momentText(minute.minuteStart(), false),
           roundTripText(minute.roundTripMedianMs(), minute.roundTripP95Ms(),
                         minute.roundTripMinMs(), minute.roundTripMaxMs(), false))
      .arg(minute.echoesLost)
      .arg(minute.echoesSent)
      .arg(decimalText(loss, 1), sideText(minute.gatewayLost, minute.lookupFailures));
}

QString columnText(const evidence::MinuteColumn& column, UnixMs from, UnixMs to) {
  return QStringLiteral(
             "Du %1 au %2 (%3 minutes mesurées) : %4 ; échos perdus %5 sur %6 (pire "
             "minute %7 %)%8")
      .arg(momentText(from, false), momentText(to, false))
      .arg(column.minutes)
      .arg(roundTripText(column.roundTripMedianMs, column.roundTripP95Ms, column.roundTripMinMs,
                         column.roundTripMaxMs, true))
      .arg(column.echoesLost)
      .arg(column.echoesSent)
      .arg(decimalText(column.worstLossPercent, 1),
           sideText(column.gatewayLost, column.lookupFailures));
}

QString secondText(const SecondSample& sample) {
  const QString moment = momentText(sample.sentAt);
  // Tested before the answer, so a failed lookup is never told as a lost echo.
  if (sample.lookupFailed) return QStringLiteral("%1 : recherche DNS en échec").arg(moment);
  if (!sample.answered) return QStringLiteral("%1 : écho perdu").arg(moment);
  return QStringLiteral("%1 : aller-retour %2 ms").arg(moment).arg(sample.roundTripMs);
}

}  // namespace

QString chartTooltip(const ChartContent& content, TimeRange range, const ChartGeometry& geometry,
                     QPointF point) {
  const QRectF whole(geometry.marks.left(), geometry.marks.top(), geometry.marks.width(),
                     geometry.lookups.bottom() - geometry.marks.top());
  if (!whole.adjusted(-kPointerSlack, 0, kPointerSlack, 0).contains(point)) return {};
  const TimeAxis axis = geometry.timeAxis(range);
  // Compared in pixels, not in time: with a day across 1000 pixels, a one-second outage is about
  // 0.01 pixel wide, yet answers over some 6 pixels.
  const auto under = [&](OutageSpan span) {
    return axis.x(span.from) - kPointerSlack <= point.x() &&
           point.x() <= axis.x(span.to) + kPointerSlack;
  };

  if (content.openOutage && under(spanOfOpen(*content.openOutage, content.now))) {
    const OutageSpan span = spanOfOpen(*content.openOutage, content.now);
    return QStringLiteral("Coupure en cours depuis %1 (%2)")
        .arg(momentText(span.from), lengthText(span.to - span.from));
  }
  // The latest outage under the pointer; time-outs only on their mark's row.
  const bool onMarks = point.y() <= geometry.marks.bottom();
  // The list is ordered by cut, so walking it backwards gives the latest one where several lie
  // within reach.
  for (auto it = content.outages.rbegin(); it != content.outages.rend(); ++it) {
    if (it->kind == OutageKind::TimeOut && !onMarks) continue;
    if (under(spanOf(*it))) return outageText(*it);
  }
  // The marks row and the slack at the sides tell of outages only; measures need the pointer
  // between the top of the round trips and the foot of the lookups.
  if (!geometry.roundTrip.adjusted(0, 0, 0, 0).united(geometry.lookups).contains(point)) return {};

  const UnixMs moment = axis.at(point.x());
  if (content.seconds && range.span() <= kSecondsShownUpToMs) {
    const auto& seconds = *content.seconds;
    // The first sample sent after the moment; the one before it holds for one second. Sent at 10
    // 000 ms, it answers up to 10 999, and a gap falls through to the minutes.
    auto second = std::upper_bound(seconds.begin(), seconds.end(), moment,
                                   [](UnixMs at, const SecondSample& s) { return at < s.sentAt; });
    if (second != seconds.begin() && std::prev(second)->sentAt + 1000 > moment)
      return secondText(*std::prev(second));
  }
  // One pixel column: a single minute when zoomed in, the column's minutes pooled otherwise.
  const double column = std::floor(point.x() - axis.left());
  // Both edges of the pixel as times: with the axis starting at 60, a pointer at 100.7 is in
  // column 40, from x 100 to 101.
  const UnixMs from = axis.at(axis.left() + column);
  const UnixMs to = axis.at(axis.left() + column + 1);
  if (to - from <= kMinuteMs) {
    auto minute =
        std::upper_bound(content.minutes.begin(), content.minutes.end(), moment,
                         [](UnixMs at, const CompactMinute& m) { return at < m.minuteStart(); });
    // The begin test must come first, as it keeps std::prev valid. A minute that ended by this
    // moment means a gap, with nothing to show.
    if (minute == content.minutes.begin() || std::prev(minute)->minuteStart() + kMinuteMs <= moment)
      return {};
    return minuteText(*std::prev(minute));
  }
  const auto columns = evidence::minuteColumns(content.minutes, from, to, 1);
  if (columns.empty() || columns.front().minutes == 0) return {};
  return columnText(columns.front(), from, to);
}

}  // namespace kvz::history
