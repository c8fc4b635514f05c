#include "ui/history_chart_widget.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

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

void HistoryChartWidget::setRange(history::TimeRange range) {
  range_ = range;
  update();
}

void HistoryChartWidget::moveOn(history::TimeRange range) {
  range_ = range;
  if (scales() != shownScales_) {
    update();
    return;
  }
  scalesAt_ = content_.now;
  // From where the time labels may stand out left of the plots (a line's height) to the right
  // edge, from the letters' row down to the legend, which stays as it is.
  const history::ChartGeometry& geometry = this->geometry();
  const double left = geometry.axis.left() - QFontMetricsF(font()).height() - 2;
  const double top = geometry.marks.top();
  update(
      QRectF(left, top, width() - left, std::floor(geometry.legend.top()) - top).toAlignedRect());
}

history::UnixMs HistoryChartWidget::msPerPixel() const {
  return range_.span() / std::max<history::UnixMs>(1, std::lround(timeAxis().width()));
}

const history::ChartGeometry& HistoryChartWidget::geometry() const {
  if (!layout_ || layout_->size != size() || layout_->font != font()) {
    const QFontMetricsF metrics(font());
    const history::ChartGeometry geometry = history::chartGeometry(QRectF(rect()), metrics);
    layout_ = Layout{size(), font(), geometry};
  }
  return layout_->geometry;
}

history::TimeAxis HistoryChartWidget::timeAxis() const {
  return geometry().timeAxis(range_);
}

history::ChartScales HistoryChartWidget::scales() const {
  return history::chartScales(content_, range_, geometry().columnCount());
}

void HistoryChartWidget::showChanges(const ChartChange& change) {
  const history::ChartScales now = scales();
  if (now != shownScales_) {
    update();
    return;
  }
  scalesAt_ = content_.now;
  const history::ChartGeometry& geometry = this->geometry();
  const history::TimeAxis axis = geometry.timeAxis(range_);
  // The letters of outages and the time-outs' marks stand out of their moment by up to a
  // letter's width; the line of seconds by its pen.
  const double margin = change.outages ? 2 * QFontMetricsF(font()).height() + 2 : 4;
  const double left =
      std::max(axis.x(change.stretch.from) - margin, geometry.marks.left() - margin);
  const double right =
      std::min(axis.x(change.stretch.to) + margin, geometry.marks.right() + margin);
  if (right <= left) return;
  // Down to the time axis' labels, not into them: nothing a second brings reaches them, and a
  // part that touched their first row would have them made and drawn again.
  double top = geometry.marks.top();
  double bottom = std::floor(geometry.axis.top());
  if (change.roundTripsOnly) {
    // The rows of those round trips, and three more either way for the bands' and lines'
    // pixel and the pen of the seconds' line.
    const auto y = [&](double roundTrip) {
      return history::valueY(geometry.roundTrip, now.roundTripTop, roundTrip);
    };
    top = std::max(top, y((*change.roundTripsOnly)[1]) - 3);
    bottom = std::min(bottom, y((*change.roundTripsOnly)[0]) + 3);
  }
  if (bottom <= top) return;
  // Drawn at once rather than at the event loop's next turn: a live second's part is small, and
  // posting it would cost a wake-up of the loop and a pass through the window's pending updates.
  repaint(QRectF(left, top, right - left, bottom - top).toAlignedRect());
}

void HistoryChartWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setFont(font());
  const QRect exposed = event->rect();
  // A part drawn after the change that asked for it draws with the scales it was checked
  // against, those of the rest of the picture; anything else measures them again.
  const history::ChartScales now =
      content_.now == scalesAt_ && shownScales_ && !exposed.contains(rect()) ? *shownScales_
                                                                             : scales();
  if (exposed.contains(rect())) {
    shownScales_ = now;
    scalesAt_ = content_.now;
  } else if (content_.now != scalesAt_ && now != shownScales_) {
    // A part exposed on its own (by another window moving away) after a change the picture
    // has not taken in: the whole picture follows at once.
    update();
  }
  history::drawHistoryChart(painter, QRectF(rect()), geometry(), now, content_, range_,
                            QRectF(exposed));
}

bool HistoryChartWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = history::chartTooltip(content_, range_, geometry(), help->pos());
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
  const double anchor = live_ ? double(content_.now - range_.from) / double(range_.span())
                              : (anchorX - axis.left()) / axis.width();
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
