/*
 * Wraps text with QTextLayout, to measure it or to draw it. Both public functions go through
 * layOut, so a height measured beforehand matches what is drawn as long as the font, device and
 * width stay the same. Drawing does not clip.
 */
#include "report/text_box.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace kvz::report {

namespace {

// Lays the text out in lines no wider than the width; returns the height of all lines.
double layOut(QTextLayout& layout, QPaintDevice* device, double width, Qt::Alignment alignment) {
  QTextOption option(alignment & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const double leading = QFontMetricsF(layout.font(), device).leading();
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width));
    // Leading goes between lines, not above the first: three lines of 10 with a leading of 2 give
    // 34.
    if (height > 0) height += leading;
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

}  // namespace

double wrappedHeight(const QPainter& painter, double width, const QString& text) {
  // Empty text still counts as one line high, though drawWrapped draws nothing for it.
  if (text.isEmpty()) return QFontMetricsF(painter.font(), painter.device()).height();
  QTextLayout layout(text, painter.font(), painter.device());
  return layOut(layout, painter.device(), width, Qt::AlignLeft);
}

void drawWrapped(QPainter& painter, const QRectF& box, Qt::Alignment alignment,
                 const QString& text) {
  if (text.isEmpty()) return;
  QTextLayout layout(text, painter.font(), painter.device());
  const double height = layOut(layout, painter.device(), box.width(), alignment);
  // Text 30 high in a box of 50 starts 10 down; taller text starts at the top and overruns the
  // bottom.
  const double top = box.top() + std::max(0.0, (box.height() - height) / 2);
  layout.draw(&painter, QPointF(box.left(), top));
}

}  // namespace kvz::report
