#include "ui/history_chart_widget.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "history/history_chart.h"

namespace kvz::ui {

namespace {

constexpr double kZoomStep = 1.5;     // one wheel notch or key press
constexpr double kKeyPanShare = 0.1;  // of the width, per arrow key press

}  // namespace

HistoryChartWidget::HistoryChartWidget(const history::ChartContent& content, QWidget* parent)
    : QWidget(parent), content_(content) {
  setFocusPolicy(Qt::StrongFocus);
  // The drawing covers the whole widget, white first: Qt's painting of the window's background
  // under it would be wasted, at every live second of a short range.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setMinimumSize(480, 280);
  setAccessibleName(QStringLiteral("Graphique de l'historique de la ligne"));
  setAccessibleDescription(
      QStringLiteral("Molette, + et - : zoom ; glisser, flèches gauche et droite : déplacer ; "
                     "Fin : revenir au direct"));
  setCursor(Qt::OpenHandCursor);
}

void HistoryChartWidget::setRange(history::TimeRange range, bool redraw) {
  range_ = range;
  if (redraw) update();
}

history::UnixMs HistoryChartWidget::msPerPixel() const {
  return range_.span() / std::max<history::UnixMs>(1, std::lround(timeAxis().width()));
}

history::TimeAxis HistoryChartWidget::timeAxis() const {
  const QFontMetricsF metrics(font());
  return history::chartGeometry(QRectF(rect()), metrics).timeAxis(range_);
}

void HistoryChartWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(font());
  history::drawHistoryChart(painter, QRectF(rect()), content_, range_);
}

bool HistoryChartWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QFontMetricsF metrics(font());
    const QString text = history::chartTooltip(
        content_, range_, history::chartGeometry(QRectF(rect()), metrics), help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void HistoryChartWidget::zoom(double factor, double anchorX) {
  const history::TimeAxis axis = timeAxis();
  const double anchor = live_ ? 1.0 : (anchorX - axis.left()) / axis.width();
  range_ = history::zoomed(range_, factor, anchor);
  update();
  emit rangeMoved(range_, false);
}

void HistoryChartWidget::pan(double pixels) {
  const history::TimeAxis axis = timeAxis();
  const auto by = history::UnixMs(std::llround(pixels * double(range_.span()) / axis.width()));
  if (by == 0) return;
  range_ = history::panned(range_, by);
  update();
  emit rangeMoved(range_, true);
}

void HistoryChartWidget::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  zoom(std::pow(kZoomStep, -notches), event->position().x());
  event->accept();
}

void HistoryChartWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragFrom_ = event->position().toPoint();
  setCursor(Qt::ClosedHandCursor);
}

void HistoryChartWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseMoveEvent(event);
  const QPoint now = event->position().toPoint();
  // Dragging to the right shows earlier moments.
  pan(double(dragFrom_->x() - now.x()));
  dragFrom_ = now;
}

void HistoryChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
}

void HistoryChartWidget::keyPressEvent(QKeyEvent* event) {
  const history::TimeAxis axis = timeAxis();
  const double middle = axis.left() + axis.width() / 2;
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoom(1 / kZoomStep, middle);
      return;
    case Qt::Key_Minus:
      zoom(kZoomStep, middle);
      return;
    case Qt::Key_Left:
      pan(-axis.width() * kKeyPanShare);
      return;
    case Qt::Key_Right:
      pan(axis.width() * kKeyPanShare);
      return;
    case Qt::Key_End:
      emit liveAsked();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace kvz::ui
