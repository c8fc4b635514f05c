/*
 * Draws outages and time without connection as two bar panels, on a painter given by the caller or
 * into a PNG picture. History is grouped into bars, the bars become two series with shared labels,
 * and each series gets an axis scaled to its own largest value. The empty case is settled while
 * the title is drawn, and the scaling relies on that since it needs at least one value. The PNG
 * path prefers the period chart when there is evidence with a recorded stretch, and falls back to
 * the bars otherwise.
 */
#include "report/outage_chart.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "history/chart_scale.h"
#include "report/chart_data.h"
#include "report/locale_text.h"
#include "report/output_file.h"
#include "report/period_chart.h"
#include "report/qt_text.h"

namespace kvz::report {

namespace {

using history::decimalsOf;
using history::kDowntimeColour;
using history::kGridColour;
using history::kOutageColour;
using history::tickStep;

// Number of intervals on the value axis; the grid has one line more, for zero.
constexpr int kTicks = history::kValueTicks;

// The decimals come from the step, not from the value, so the labels of one axis all have the same
// number. Whole numbers are rounded first, as the division in drawPanel may land just beside them.
QString numberText(double value, double step) {
  const int decimals = decimalsOf(step);
  if (decimals == 0) return QString::number(std::llround(value));
  return toQString(decimalText(value, decimals));
}

// Bars of one series of counts (whole ticks).
struct Panel {
  QString title;
  QColor colour;
  std::vector<double> values;
};

// The values must not be empty: max_element would then return end(), which may not be
// dereferenced. drawOutageChart leaves before this when there are no bars.
double panelStep(const Panel& panel) {
  return tickStep(*std::max_element(panel.values.begin(), panel.values.end()), 1.0);
}

// A whole number of steps, so grid lines fall on multiples of the step: with a step of 2, tick 3
// stands at 6.
double panelTop(const Panel& panel) {
  return panelStep(panel) * kTicks;
}

// Measured by drawPanels to size the axis, taking the top label as the widest.
QString topText(const Panel& panel) {
  return numberText(panelTop(panel), panelStep(panel));
}

// Gives each value an equal slot and centres its bar there. Ten values on a plot 700 wide have
// slots of 70; with a share of 0.7 a bar is 49 wide and starts 10.5 into its slot. maxValue must
// be above zero, as the heights are divided by it.
void drawBars(QPainter& painter, const QRectF& plot, const std::vector<double>& values,
              double maxValue, const QColor& colour, double share) {
  const double slot = plot.width() / static_cast<double>(values.size());
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double height = plot.height() * values[i] / maxValue;
    if (height <= 0) continue;
    // The minimum width of 0.5 keeps bars visible when a long history makes the slots very narrow.
    painter.drawRect(QRectF(plot.left() + slot * (i + (1 - share) / 2), plot.bottom() - height,
                            std::max(slot * share, 0.5), height));
  }
  // The brush is cleared so later shapes are not filled, but the pen stays at NoPen: the caller
  // must set one before drawing lines or text.
  painter.setBrush(Qt::NoBrush);
}

// Both panels share the axis width, so their bars stand one above the other.
void drawPanel(QPainter& painter, const QRectF& area, double axisWidth, const Panel& panel,
               const std::vector<QString>& labels) {
  const QFontMetricsF metrics(painter.font());
  const double lineHeight = metrics.height();
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, panel.title);

  const double maxValue = panelTop(panel);
  // Leaves 1.7 lines above for the title and 1.3 below for the labels. With a line height of 20
  // and an area 300 high, the plot starts 34 down, is 240 high and leaves 26, of which the labels
  // take 4 to 24.
  const QRectF plot(area.left() + axisWidth, area.top() + lineHeight * 1.7,
                    area.width() - axisWidth, area.height() - lineHeight * 3.0);

  for (int tick = 0; tick <= kTicks; ++tick) {
    const double value = maxValue * tick / kTicks;
    const double y = plot.bottom() - plot.height() * tick / kTicks;
    // A pen of width 0 is one device pixel wide at any scale, which keeps the grid thin on paper
    // as on a picture.
    painter.setPen(QPen(kGridColour, 0));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(Qt::black);
    // Centred on its grid line and right-aligned, ending a quarter of a line height before the
    // axis.
    painter.drawText(
        QRectF(area.left(), y - lineHeight / 2, axisWidth - lineHeight * 0.25, lineHeight),
        Qt::AlignRight | Qt::AlignVCenter, numberText(value, panelStep(panel)));
  }

  const std::size_t count = panel.values.size();
  // Drawn after the grid and before the axes, so bars cover the grid lines and the axes stay
  // visible over the bars.
  drawBars(painter, plot, panel.values, maxValue, panel.colour, 0.7);
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());

  // One width, that of the widest label, serves all of them; the same labelWidth + 4 must go to
  // axisLabels and to the drawing, or the labels would not sit where they were planned.
  double labelWidth = 0;
  for (const QString& label : labels)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
  // axisLabels decides which bars get a label and where; label.bar is the index into labels, which
  // therefore needs an entry per bar.
  for (const AxisLabel& label :
       axisLabels(count, plot.left(), plot.width(), labelWidth + 4, lineHeight)) {
    painter.drawText(
        QRectF(label.left, plot.bottom() + lineHeight * 0.2, labelWidth + 4, lineHeight),
        Qt::AlignCenter, labels[label.bar]);
  }
}

// Without a default case, a compiler can warn when a grouping is added and not handled here; Day
// leaves the switch for the final return.
QString groupingText(ChartGrouping grouping) {
  switch (grouping) {
    case ChartGrouping::Week:
      return "par semaine (date du lundi)";
    case ChartGrouping::Month:
      return "par mois";
    case ChartGrouping::Day:
      break;
  }
  return "par jour";
}

// The chart's bold title; false (after saying so) when there is nothing to draw.
bool drawChartTitle(QPainter& painter, const QRectF& area, const QString& title, bool empty) {
  // Measured with the normal font, before bold is set, so the title takes the same height
  // drawPanels counts on.
  const QFontMetricsF metrics(painter.font());
  painter.save();
  QFont titleFont = painter.font();
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), metrics.height() * 1.2),
                   Qt::AlignLeft | Qt::AlignVCenter, title);
  painter.restore();
  if (!empty) return true;
  painter.save();
  painter.drawText(area.adjusted(0, metrics.height() * 1.5, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   "Aucune donnée à représenter.");
  painter.restore();
  return false;
}

// Two panels one above the other, sharing the axis width so their bars line up.
void drawPanels(QPainter& painter, const QRectF& area, const Panel& upper, const Panel& lower,
                const std::vector<QString>& labels) {
  const QFontMetricsF metrics(painter.font());
  // Half a line height is added to the wider top label: a quarter is the gap before the axis, the
  // rest is spare room on the left.
  const double axisWidth = std::max(metrics.horizontalAdvance(topText(upper)),
                                    metrics.horizontalAdvance(topText(lower))) +
                           metrics.height() * 0.5;
  const double top = area.top() + metrics.height() * 1.6;
  // The upper panel gives up 0.3 of a line height as a gap; the lower one keeps its full half.
  const double half = (area.bottom() - top) / 2;
  drawPanel(painter, QRectF(area.left(), top, area.width(), half - metrics.height() * 0.3),
            axisWidth, upper, labels);
  drawPanel(painter, QRectF(area.left(), top + half, area.width(), half), axisWidth, lower, labels);
}

}  // namespace

void drawOutageChart(QPainter& painter, const QRectF& area, const ActivityHistory& history) {
  const ChartData data = chartData(history);
  if (!drawChartTitle(painter, area,
                      "Coupures et durée sans connexion " + groupingText(data.grouping),
                      data.bars.empty())) {
    return;
  }
  painter.save();

  Panel outages{"Nombre de coupures", kOutageColour, {}};
  // The largest bar sets the unit for the whole panel: 7200 s is shown as 2 hours, 5400 s as 90
  // minutes and 119 s stays in seconds.
  std::int64_t maxDown = 0;
  for (const ChartBar& bar : data.bars) maxDown = std::max(maxDown, bar.downSeconds);
  // The unit keeps the axis in whole numbers of a readable size.
  const double unitSeconds = maxDown >= 2 * 3600 ? 3600.0 : maxDown >= 120 ? 60.0 : 1.0;
  const QString unitName = unitSeconds == 3600.0 ? "heures"
                           : unitSeconds == 60.0 ? "minutes"
                                                 : "secondes";
  Panel downtime{"Durée sans connexion (" + unitName + ")", kDowntimeColour, {}};
  std::vector<QString> labels;
  // The three lists grow together, so one index means the same bar in both panels and in the
  // labels.
  for (const ChartBar& bar : data.bars) {
    outages.values.push_back(static_cast<double>(bar.outages));
    downtime.values.push_back(static_cast<double>(bar.downSeconds) / unitSeconds);
    labels.push_back(toQString(bar.label));
  }
  drawPanels(painter, area, outages, downtime, labels);
  painter.restore();
}

// The error text must be empty on entry: after the period chart declines, a text in it is taken as
// a failure.
bool writeChartPng(const std::string& path, const ActivityHistory& history,
                   const ReportEvidence* evidence, std::string& error) {
  QImage image(1400, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    // A size in pixels keeps the text in proportion to the fixed 1400 by 800 picture, whatever
    // resolution the system reports.
    font.setPixelSize(16);
    painter.setFont(font);
    const QRectF area(30, 20, image.width() - 60, image.height() - 40);
    // With kvz.db, the line as the history window and the PDF draw it; from kvz.log alone,
    // the outages per day, all it tells.
    const auto range = evidence != nullptr ? recordedStretch(*evidence) : std::nullopt;
    // A range exists only when evidence is not null, so testing it first also guards the
    // dereference. A false result without an error text means the bars are drawn instead.
    if (!range || !drawPeriodChartWithTitle(painter, area, *evidence, *range, error)) {
      if (!error.empty()) return false;
      drawOutageChart(painter, area, history);
    }
  }
  // Encoded in memory first, so a failed encoding returns before the output path is touched.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    error = "impossible de produire l'image du graphique";
    return false;
  }
  return writeFileBytes(path, png.constData(), static_cast<std::size_t>(png.size()), error);
}

}  // namespace kvz::report
