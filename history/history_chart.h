#pragma once

#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>

#include "evidence/outage_cause.h"
#include "history/chart_content.h"
#include "history/time_range.h"

class QFontMetricsF;
class QPainter;

namespace kvz::history {

// Where the parts of the chart go in its area: the row of outage letters and time-out marks,
// the round trip, the loss, the rows of the box's losses and failed lookups, the time axis'
// labels and the legend. Every plot shares the same left and width, so one time axis serves
// them all.
struct ChartGeometry {
  QRectF marks;
  QRectF roundTrip;
  QRectF loss;
  QRectF gateway;
  QRectF lookups;
  QRectF axis;
  QRectF legend;
  // The width a time label takes with the gap beside it, without and with its date.
  double timeLabelWidth = 0;
  double dateTimeLabelWidth = 0;

  TimeAxis timeAxis(TimeRange range) const { return {range, roundTrip.left(), roundTrip.width()}; }
  // How many pixel columns the chart reduces its minutes to: one a pixel of the plots.
  int columnCount() const { return std::max(1, int(std::lround(roundTrip.width()))); }
};
ChartGeometry chartGeometry(const QRectF& area, const QFontMetricsF& metrics);
// How many pixel columns the chart reduces its minutes to in that area.
int plotColumnCount(const QRectF& area, const QFontMetricsF& metrics);

// What a drawing of a part of the chart shares with the whole drawing: the value axes' scales
// (each a step between its labels and a top), whether the session's seconds are drawn and
// whether there is anything to draw. A change to the content can be drawn on its own only while
// these stay the same.
struct ChartScales {
  double roundTripStep = 0;
  double roundTripTop = 0;
  double lossStep = 0;
  double lossTop = 0;
  bool seconds = false;
  bool anything = false;
  bool operator==(const ChartScales&) const = default;
};
// Where `value` stands on a value axis from 0 at the foot of `plot` to `top` at its head (values
// beyond are held at the edges).
inline double valueY(const QRectF& plot, double top, double value) {
  return plot.bottom() - plot.height() * std::clamp(value / top, 0.0, 1.0);
}

// The scales over `range`, for `columnCount` pixel columns (plotColumnCount). The walk covers
// the range's minutes and seconds once, without reducing them to columns.
ChartScales chartScales(const ChartContent& content, TimeRange range, int columnCount);

// The line's history over `range`: per minute the median round trip as a line, the 95th
// percentile and the extremes as bands, the per-second round trips of the session where the
// range is short enough to show them, the worst minute's loss per pixel column, each outage as
// a span in its cause's colour and pattern with its letter, each time-out as a mark, and the
// box's losses and failed lookups on rows of their own. The window, its saved pictures and
// kvz-report draw with this. Only what lies in `exposed` is drawn (the whole area when it is
// empty), exactly as the whole drawing would draw it there; the rest is left as it is.
void drawHistoryChart(QPainter& painter, const QRectF& area, const ChartContent& content,
                      TimeRange range, const QRectF& exposed = QRectF());
// The same, with the chart's geometry in `area` (chartGeometry, at the painter's font) and its
// scales (chartScales) already at hand: a widget keeps them from one live second to the next,
// where measuring the axis' texts again would cost more than drawing the second.
void drawHistoryChart(QPainter& painter, const QRectF& area, const ChartGeometry& geometry,
                      const ChartScales& scales, const ChartContent& content, TimeRange range,
                      const QRectF& exposed);

// The letter that tells a cause apart without its colour: R(éseau local), F(ournisseur),
// D(NS), M(ixte), ? (unknown).
QString causeLetter(evidence::OutageCause cause);

// The figures of what lies under `point`: the outage or time-out there, else the second (on a
// short range) or the minute. Empty where there is nothing.
QString chartTooltip(const ChartContent& content, TimeRange range, const ChartGeometry& geometry,
                     QPointF point);

// How many seconds the range may span for the session's seconds to be drawn one by one.
inline constexpr UnixMs kSecondsShownUpToMs = 60 * 60'000;

}  // namespace kvz::history
