#include "report/outage_chart.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "report/chart_data.h"
#include "report/output_file.h"
#include "report/qt_text.h"

namespace kvz::report {

namespace {

const QColor kOutageColour(200, 30, 30);
const QColor kDowntimeColour(230, 120, 20);
const QColor kGridColour(210, 210, 210);

constexpr int kTicks = 4;

// A round whole step for the axis (1, 2 or 5 times a power of ten, at least 1), so that
// kTicks steps reach the largest value and every tick is a whole number.
double tickStep(double maxValue) {
  const double wanted = std::max(maxValue / kTicks, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (double step : {1.0, 2.0, 2.5, 5.0}) {
    const double candidate = step * power;
    if (candidate == std::floor(candidate) && wanted <= candidate) return candidate;
  }
  return 10 * power;
}

QString numberText(double value) {
  return QString::number(static_cast<long long>(value));
}

struct Panel {
  QString title;
  QColor colour;
  std::vector<double> values;
};

double panelTop(const Panel& panel) {
  return tickStep(*std::max_element(panel.values.begin(), panel.values.end())) * kTicks;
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
  const QRectF plot(area.left() + axisWidth, area.top() + lineHeight * 1.7,
                    area.width() - axisWidth, area.height() - lineHeight * 3.0);

  for (int tick = 0; tick <= kTicks; ++tick) {
    const double value = maxValue * tick / kTicks;
    const double y = plot.bottom() - plot.height() * tick / kTicks;
    painter.setPen(QPen(kGridColour, 0));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(Qt::black);
    painter.drawText(
        QRectF(area.left(), y - lineHeight / 2, axisWidth - lineHeight * 0.25, lineHeight),
        Qt::AlignRight | Qt::AlignVCenter, numberText(value));
  }

  const std::size_t count = panel.values.size();
  const double slot = plot.width() / static_cast<double>(count);
  painter.setPen(Qt::NoPen);
  painter.setBrush(panel.colour);
  for (std::size_t i = 0; i < count; ++i) {
    const double height = plot.height() * panel.values[i] / maxValue;
    if (height <= 0) continue;
    painter.drawRect(QRectF(plot.left() + slot * (i + 0.15), plot.bottom() - height,
                            std::max(slot * 0.7, 0.5), height));
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());

  double labelWidth = 0;
  for (const QString& label : labels)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
  for (const AxisLabel& label :
       axisLabels(count, plot.left(), plot.width(), labelWidth + 4, lineHeight)) {
    painter.drawText(
        QRectF(label.left, plot.bottom() + lineHeight * 0.2, labelWidth + 4, lineHeight),
        Qt::AlignCenter, labels[label.bar]);
  }
}

}  // namespace

void drawOutageChart(QPainter& painter, const QRectF& area, const ActivityHistory& history) {
  const ChartData data = chartData(history);
  painter.save();
  const QFontMetricsF metrics(painter.font());
  QString unit;
  switch (data.grouping) {
    case ChartGrouping::Day:
      unit = "par jour";
      break;
    case ChartGrouping::Week:
      unit = "par semaine (date du lundi)";
      break;
    case ChartGrouping::Month:
      unit = "par mois";
      break;
  }
  QFont titleFont = painter.font();
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), metrics.height() * 1.2),
                   Qt::AlignLeft | Qt::AlignVCenter, "Coupures et durée sans connexion " + unit);
  painter.restore();
  painter.save();
  if (data.bars.empty()) {
    painter.drawText(area.adjusted(0, metrics.height() * 1.5, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     "Aucune donnée à représenter.");
    painter.restore();
    return;
  }

  Panel outages{"Nombre de coupures", kOutageColour, {}};
  std::int64_t maxDown = 0;
  for (const ChartBar& bar : data.bars) maxDown = std::max(maxDown, bar.downSeconds);
  // The unit keeps the axis in whole numbers of a readable size.
  const double unitSeconds = maxDown >= 2 * 3600 ? 3600.0 : maxDown >= 120 ? 60.0 : 1.0;
  const QString unitName = unitSeconds == 3600.0 ? "heures"
                           : unitSeconds == 60.0 ? "minutes"
                                                 : "secondes";
  Panel downtime{"Durée sans connexion (" + unitName + ")", kDowntimeColour, {}};
  std::vector<QString> labels;
  for (const ChartBar& bar : data.bars) {
    outages.values.push_back(static_cast<double>(bar.outages));
    downtime.values.push_back(static_cast<double>(bar.downSeconds) / unitSeconds);
    labels.push_back(toQString(bar.label));
  }
  const double axisWidth = std::max(metrics.horizontalAdvance(numberText(panelTop(outages))),
                                    metrics.horizontalAdvance(numberText(panelTop(downtime)))) +
                           metrics.height() * 0.5;
  const double top = area.top() + metrics.height() * 1.6;
  const double half = (area.bottom() - top) / 2;
  drawPanel(painter, QRectF(area.left(), top, area.width(), half - metrics.height() * 0.3),
            axisWidth, outages, labels);
  drawPanel(painter, QRectF(area.left(), top + half, area.width(), half), axisWidth, downtime,
            labels);
  painter.restore();
}

bool writeChartPng(const std::string& path, const ActivityHistory& history, std::string& error) {
  QImage image(1400, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    drawOutageChart(painter, QRectF(30, 20, image.width() - 60, image.height() - 40), history);
  }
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
