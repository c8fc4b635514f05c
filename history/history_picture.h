#pragma once

#include <QRectF>
#include <QString>

#include "history/chart_content.h"
#include "history/time_range.h"

class QPainter;

namespace kvz::history {

// The chart with what makes it a document on its own: a title with the range's bounds and the
// range's summary line above it. The saved picture and the PDF page are this.
void drawHistoryPage(QPainter& painter, const QRectF& area, const ChartContent& content,
                     TimeRange range);

// The range saved as a picture: PNG, or PDF (one A4 landscape page) when the name ends in
// ".pdf". False with a French message on failure.
bool saveHistoryPicture(const QString& path, const ChartContent& content, TimeRange range,
                        QString& error);

}  // namespace kvz::history
