#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace kvz::report {

// Text laid out inside a box of a given width: broken between words, and inside a word too long
// for the width (a file name, a long cause), so that nothing is ever drawn past the box's
// edges. Used for the PDF's paragraphs and table cells.

// The height the text takes at that width in the painter's font, on its device.
double wrappedHeight(const QPainter& painter, double width, const QString& text);

// Draws the text inside the box, each line aligned as asked (left, right or centred) and the
// lines centred vertically when the box is taller than they are.
void drawWrapped(QPainter& painter, const QRectF& box, Qt::Alignment alignment,
                 const QString& text);

}  // namespace kvz::report
