#include "ui/status_shape.h"

#include <QPainter>
#include <algorithm>

namespace kvz::ui {

TShape::TShape(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void TShape::setBrushColor(const QColor& colour) {
  // The monitor assigns the colour at every outcome; repainting an unchanged panel would also
  // repaint the counters drawn over it.
  if (colour == brush_) return;
  brush_ = colour;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int corner = std::min(width(), height()) / 4;  // 17 for the 439 x 71 panel
  painter.setPen(QPen(kPenColour, 1));
  painter.setBrush(brush_);
  // The outline covers the outermost pixels; a corner ellipse of corner x corner pixels has
  // radii of half that.
  painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), corner / 2.0, corner / 2.0);
}

}  // namespace kvz::ui
