/*
 * Renders one history page, title, summary line and chart, either into a bitmap or onto a PDF
 * page. The suffix of the path picks the format, and both formats share drawHistoryPage, which
 * lays everything out from the area and font it is given. Each saver therefore sets its font
 * before calling it. Output goes through QSaveFile, so the target path changes only when commit
 * succeeds, and the error text is set only on failure.
 */
#include "history/history_picture.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "history/french_text.h"
#include "history/history_chart.h"
#include "history/history_summary.h"

namespace kvz::history {

namespace {

constexpr int kPictureWidth = 1600;
constexpr int kPictureHeight = 900;

bool savePng(const QString& path, const ChartContent& content, TimeRange range, QString& error) {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    // Margins of 20 pixels at the sides and 16 above and below leave 1560 by 868 for the page.
    drawHistoryPage(painter, QRectF(20, 16, image.width() - 40, image.height() - 32), content,
                    range);
  }
  // Written whole or not at all: an attachment is never half a picture.
  QSaveFile file(path);
  // The order matters: a failed open or encoding stops the chain before commit, and the
  // uncommitted file is dropped with any previous picture left in place.
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
    error =
        QStringLiteral("Impossible d'enregistrer l'image %1 : %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool savePdf(const QString& path, const ChartContent& content, TimeRange range, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("Impossible d'enregistrer le document %1 : %2")
                .arg(path, file.errorString());
    return false;
  }
  {
    // The writer and painter live in this block so that both are destroyed, painter first, before
    // the commit below: the end of the PDF is written only then.
    QPdfWriter writer(&file);
    writer.setTitle(QStringLiteral("Historique de la ligne"));
    writer.setCreator(QStringLiteral("KVZ"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
    writer.setResolution(150);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    // The painter's origin is already inside the margins, so only the size is taken. At 150 dpi,
    // 273 by 186 mm gives about 1612 by 1098 pixels.
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    drawHistoryPage(painter, QRectF(0, 0, page.width(), page.height()), content, range);
  }
  if (!file.commit()) {
    error = QStringLiteral("Impossible d'enregistrer le document %1 : %2")
                .arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace

void drawHistoryPage(QPainter& painter, const QRectF& area, const ChartContent& content,
                     TimeRange range) {
  painter.save();
  painter.fillRect(area, Qt::white);
  const QFontMetricsF metrics(painter.font());
  // Two rows of this height hold the title and the summary, and the chart starts at 2.4 rows. With
  // a font height of 20, a row is 26 and the chart begins 62.4 below the top.
  const double line = metrics.height() * 1.3;
  QFont bold = painter.font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Historique de la ligne du %1 au %2")
                       .arg(momentText(range.from, false), momentText(range.to, false)));
  // Drops the bold font before the summary and the chart, whose layout depends on the painter's
  // font.
  painter.restore();
  painter.save();
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top() + line, area.width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter, summaryText(summarize(content, range)));
  drawHistoryChart(painter, area.adjusted(0, line * 2.4, 0, 0), content, range);
  painter.restore();
}

bool saveHistoryPicture(const QString& path, const ChartContent& content, TimeRange range,
                        QString& error) {
  // The case is ignored, so "a.PDF" is a PDF too. Any other suffix, or none, gets PNG data.
  if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
    return savePdf(path, content, range, error);
  }
  return savePng(path, content, range, error);
}

}  // namespace kvz::history
