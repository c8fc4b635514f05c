/*
 * Turns the evidence of a report into a painted history of the line. recordedStretch works out a
 * range from the sessions; drawPeriodChart fills a ChartContent, first with the range's minute
 * columns, then with the period's outages, and paints only when both have been read.
 * drawPeriodChartWithTitle paints a heading and hands the area below it down. An EvidenceError met
 * while reading comes back as text and false.
 */
#include "report/period_chart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "evidence/evidence_error.h"
#include "evidence/evidence_reader.h"
#include "evidence/minute_columns.h"
#include "history/chart_content.h"
#include "history/french_text.h"
#include "history/history_chart.h"
#include "report/evidence_loading.h"

namespace kvz::report {

std::optional<history::TimeRange> recordedStretch(const ReportEvidence& evidence,
                                                  std::optional<evidence::UnixMs> longest) {
  const auto& sessions = evidence.line().sessions();
  if (sessions.empty()) return std::nullopt;
  evidence::UnixMs end = sessions.front().startedAt;
  for (const auto& session : sessions) {
    // A later session need not end later, so the maximum runs over them all. A missing stop or
    // last-seen moment counts as 0 and loses to the session's start.
    end = std::max(
        {end, session.startedAt, session.stoppedAt.value_or(0), session.lastSeenAt.value_or(0)});
  }
  end = std::min(end, evidence.line().periodEndMs());
  evidence::UnixMs start = std::max(sessions.front().startedAt, evidence.line().periodBeginMs());
  // Counted back from the end already cut to the period: with an end of 10000 and a longest of
  // 3000 the stretch starts at 7000, or at 8000 if recording began then.
  if (longest) start = std::max(start, end - *longest);
  if (end <= start) return std::nullopt;
  return history::TimeRange{start, end};
}

bool drawPeriodChart(QPainter& painter, const QRectF& area, const ReportEvidence& evidence,
                     history::TimeRange range, std::string& error) {
  history::ChartContent content;
  try {
    // The report has checked the whole file when it read it.
    const evidence::EvidenceReader reader(evidence.databaseName(), evidence::PageCheck::HeaderOnly);
    evidence::MinuteColumns columns(range.from, range.to,
                                    history::plotColumnCount(area, QFontMetricsF(painter.font())));
    // A minute begun before the range may reach into it.
    reader.forEachMinute(range.from - evidence::CompactMinute::kMinuteMs + 1, range.to,
                         [&columns](const evidence::MinuteRecord& minute) { columns.add(minute); });
    content.columns = columns.columns();
  } catch (const evidence::EvidenceError& failure) {
    error = failure.what();
    return false;
  }
  // Room for them all at once: grown by doubling, a year's would hold the old and the new list.
  content.outages.reserve(evidence.line().outages().size() +
                          std::size_t(evidence.line().shortCuts()));
  // The time-outs may only have been counted, so they are fetched through this call; a failure
  // still comes before anything is painted.
  try {
    forEachPeriodOutage(
        evidence.databaseName(), evidence.line(),
        [&content](const evidence::OutageRecord& outage) { content.outages.push_back(outage); });
  } catch (const evidence::EvidenceError& failure) {
    error = failure.what();
    return false;
  }
  // Sorted by first unanswered echo, which can differ from the order of detection.
  std::sort(content.outages.begin(), content.outages.end(),
            [](const evidence::OutageRecord& a, const evidence::OutageRecord& b) {
              return a.firstUnansweredSentAt < b.firstUnansweredSentAt;
            });
  content.now = range.to;
  history::drawHistoryChart(painter, area, content, range);
  return true;
}

bool drawPeriodChartWithTitle(QPainter& painter, const QRectF& area, const ReportEvidence& evidence,
                              history::TimeRange range, std::string& error) {
  const double line = QFontMetricsF(painter.font()).height() * 1.3;
  // The bold font must be gone before drawPeriodChart, which works out its column count from the
  // painter's font.
  painter.save();
  QFont bold = painter.font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  painter.drawText(
      QRectF(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
      QStringLiteral("Historique de la ligne du %1 au %2")
          .arg(history::momentText(range.from, false), history::momentText(range.to, false)));
  painter.restore();
  return drawPeriodChart(painter, area.adjusted(0, line * 1.4, 0, 0), evidence, range, error);
}

}  // namespace kvz::report
