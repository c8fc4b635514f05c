#include "report/report_pdf.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <optional>

#include "history/history_model.h"
#include "history/history_picture.h"
#include "history/live_history.h"
#include "report/evidence_facts.h"
#include "report/locale_text.h"
#include "report/outage_chart.h"
#include "report/output_file.h"
#include "report/period_chart.h"
#include "report/qt_text.h"
#include "report/report_facts.h"
#include "report/text_box.h"

namespace kvz::report {

namespace {

constexpr int kPointsPerInch = 72;  // one device unit is one typographic point
constexpr int kTimelineRowsPerPage = 31;

const QColor kMonitoredColour(170, 220, 170);
const QColor kUnmonitoredColour(235, 235, 235);
const QColor kDownColour(200, 30, 30);

// Lays out text and pictures down the pages, starting a new page when one is full.
class PageFlow {
 public:
  PageFlow(QPdfWriter& writer, QPainter& painter) : writer_(writer), painter_(painter) {
    QFont font("DejaVu Sans");
    font.setPointSizeF(10);
    painter_.setFont(font);
    startPage();
  }

  double width() const { return painter_.viewport().width(); }
  double remaining() const { return bottom() - y_; }
  double y() const { return y_; }
  void advance(double height) { y_ += height; }

  void newPage() {
    writer_.newPage();
    startPage();
  }
  void ensure(double height) {
    if (remaining() < height) newPage();
  }

  void heading(const QString& line) {
    QFont font = painter_.font();
    font.setPointSizeF(14);
    font.setBold(true);
    write(line, font, 6);
  }
  void paragraph(const QString& line, bool bold = false) {
    QFont font = painter_.font();
    font.setBold(bold);
    write(line, font, 2);
  }

  QPainter& painter() { return painter_; }

 private:
  double bottom() const { return painter_.viewport().height() - lineHeight() * 2; }
  double lineHeight() const { return QFontMetricsF(painter_.font()).height(); }

  void startPage() {
    ++page_;
    y_ = 0;
    painter_.save();
    QFont small = painter_.font();
    small.setPointSizeF(8);
    painter_.setFont(small);
    painter_.setPen(Qt::darkGray);
    const double height = QFontMetricsF(small).height();
    painter_.drawText(QRectF(0, painter_.viewport().height() - height, width(), height),
                      Qt::AlignRight | Qt::AlignVCenter,
                      QString("Rapport kvz-report, page %1").arg(page_));
    painter_.restore();
  }

  void write(const QString& line, const QFont& font, double spaceAfter) {
    painter_.save();
    painter_.setFont(font);
    const double height = wrappedHeight(painter_, width(), line);
    painter_.restore();
    ensure(height + spaceAfter);
    painter_.save();
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    drawWrapped(painter_, QRectF(0, y_, width(), height), Qt::AlignLeft, line);
    painter_.restore();
    y_ += height + spaceAfter;
  }

  QPdfWriter& writer_;
  QPainter& painter_;
  double y_ = 0;
  int page_ = 0;
};

// Where a table's columns stand (edges as fractions of the page width, one more than the
// columns), how each column's text is aligned, and the height of a row.
struct TableLayout {
  std::vector<double> edges;
  std::vector<Qt::Alignment> alignments;
  double rowHeight = 0;
  int headingLines = 1;  // narrow columns wrap their headings over two lines
};

// The space between a cell's text and the next column.
constexpr double kCellGap = 8;

QRectF cellBox(const PageFlow& flow, const TableLayout& layout, std::size_t column, double height) {
  const double left = layout.edges[column] * flow.width();
  const double right = layout.edges[column + 1] * flow.width() - kCellGap;
  return QRectF(left, flow.y(), right - left, height);
}

// The height of a row: one line, two for the headings of narrow columns, more when a cell's
// text has to wrap to stay inside its cell.
double tableRowHeight(PageFlow& flow, const TableLayout& layout, const std::vector<QString>& cells,
                      bool bold) {
  QPainter& painter = flow.painter();
  painter.save();
  QFont font = painter.font();
  font.setBold(bold);
  painter.setFont(font);
  const double lineGap =
      std::max(0.0, layout.rowHeight - QFontMetricsF(font, painter.device()).height());
  double height = bold ? layout.rowHeight * layout.headingLines : layout.rowHeight;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const double width = cellBox(flow, layout, i, 0).width();
    height = std::max(height, wrappedHeight(painter, width, cells[i]) + lineGap);
  }
  painter.restore();
  return height;
}

void drawTableRow(PageFlow& flow, const TableLayout& layout, const std::vector<QString>& cells,
                  bool bold) {
  const double height = tableRowHeight(flow, layout, cells, bold);
  QPainter& painter = flow.painter();
  painter.save();
  QFont font = painter.font();
  font.setBold(bold);
  painter.setFont(font);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    drawWrapped(painter, cellBox(flow, layout, i, height), layout.alignments[i], cells[i]);
  }
  painter.restore();
  flow.advance(height);
}

// The narrowest a table's last column (the one that wraps long texts) is left with.
constexpr double kMinLastColumn = 40;

// Widens the columns whose texts do not fit their designed share of the page, taking the room
// from columns with some to spare and then from the last one, which wraps its long texts (a
// cause); when even that is not enough, every column shrinks in proportion and wraps. Headings
// may wrap at their spaces, so only their longest word counts.
void fitColumns(PageFlow& flow, TableLayout& layout, const std::vector<QString>& headings,
                const std::vector<std::vector<QString>>& rows) {
  QPainter& painter = flow.painter();
  const std::size_t columns = headings.size();
  const double total = flow.width();
  QFont bold = painter.font();
  bold.setBold(true);
  const QFontMetricsF plainMetrics(painter.font(), painter.device());
  const QFontMetricsF boldMetrics(bold, painter.device());
  std::vector<double> need(columns, 0);
  for (std::size_t i = 0; i < columns; ++i) {
    for (const QString& word : headings[i].split(' ', Qt::SkipEmptyParts)) {
      need[i] = std::max(need[i], boldMetrics.horizontalAdvance(word));
    }
  }
  for (const auto& cells : rows) {
    for (std::size_t i = 0; i < columns; ++i) {
      need[i] = std::max(need[i], plainMetrics.horizontalAdvance(cells[i]));
    }
  }
  std::vector<double> width(columns);
  double used = 0;
  for (std::size_t i = 0; i + 1 < columns; ++i) {
    need[i] += kCellGap + 1;
    width[i] = std::max((layout.edges[i + 1] - layout.edges[i]) * total, need[i]);
    used += width[i];
  }
  const double designedLast = (layout.edges[columns] - layout.edges[columns - 1]) * total;
  const double wantLast = std::min(need[columns - 1] + kCellGap + 1, designedLast);
  if (total - used < wantLast) {
    double slack = 0;
    for (std::size_t i = 0; i + 1 < columns; ++i) slack += width[i] - need[i];
    const double reclaimed = std::min(slack, wantLast - (total - used));
    for (std::size_t i = 0; i + 1 < columns && slack > 0; ++i) {
      const double taken = (width[i] - need[i]) * reclaimed / slack;
      width[i] -= taken;
      used -= taken;
    }
  }
  if (total - used < kMinLastColumn) {
    const double scale = (total - kMinLastColumn) / used;
    for (std::size_t i = 0; i + 1 < columns; ++i) width[i] *= scale;
    used = total - kMinLastColumn;
  }
  double edge = 0;
  for (std::size_t i = 0; i + 1 < columns; ++i) {
    edge += width[i];
    layout.edges[i + 1] = edge / total;
  }
  layout.edges[columns] = 1.0;
}

// The headings and the rows, with columns fitted to them, on as many pages as they take: the
// headings are repeated at the top of each.
void drawTable(PageFlow& flow, TableLayout& layout, const std::vector<QString>& headings,
               const std::vector<std::vector<QString>>& rows) {
  fitColumns(flow, layout, headings, rows);
  drawTableRow(flow, layout, headings, true);
  for (const std::vector<QString>& cells : rows) {
    if (flow.remaining() < tableRowHeight(flow, layout, cells, false)) {
      flow.newPage();
      drawTableRow(flow, layout, headings, true);
    }
    drawTableRow(flow, layout, cells, false);
  }
}

// A smaller font for the tables that gain the database's columns, so they fit the page.
constexpr double kWideTablePoints = 7.5;

class ScopedFontSize {
 public:
  ScopedFontSize(QPainter& painter, double points) : painter_(painter), font_(painter.font()) {
    QFont smaller = font_;
    smaller.setPointSizeF(points);
    painter_.setFont(smaller);
  }
  ~ScopedFontSize() { painter_.setFont(font_); }
  ScopedFontSize(const ScopedFontSize&) = delete;
  ScopedFontSize& operator=(const ScopedFontSize&) = delete;

 private:
  QPainter& painter_;
  QFont font_;
};

void writeFrontPage(PageFlow& flow, const ActivityHistory& history, const ReportEvidence* evidence,
                    const PdfReportDetails& details) {
  flow.heading("Rapport de disponibilité de la ligne internet");
  flow.paragraph(toQString("Établi le " + details.generatedAt +
                           " par kvz-report à partir du journal « " + details.logName +
                           " » de KVZ."));
  flow.advance(6);
  flow.paragraph(
      toQString(details.target.empty()
                    ? "Cible surveillée : non indiquée (le journal kvz.log ne l'enregistre pas)"
                    : "Cible surveillée : " + details.target),
      true);
  flow.paragraph(toQString(periodText(history)), true);
  const std::string requested = requestedPeriodText(history.period());
  if (!requested.empty()) flow.paragraph(toQString(requested));
  for (const std::string& line : totalsLines(history)) flow.paragraph(toQString(line));
  if (evidence != nullptr) {
    const std::string sentence = responsibilityText(evidence->causes());
    for (const std::string& line : evidenceLines(*evidence)) {
      flow.paragraph(toQString(line), line == sentence);
    }
  }
  flow.paragraph(toQString(badLinesText(history.totals())));
  for (const std::string& line : suspectLines(history)) flow.paragraph(toQString(line));

  const std::vector<DayNumber> worst = worstDays(history, kWorstDays);
  flow.advance(6);
  flow.paragraph("Jours les plus touchés :", true);
  if (worst.empty()) flow.paragraph("  aucun : pas de coupure");
  for (DayNumber day : worst) {
    flow.paragraph(toQString("  " + worstDayText(day, history.days().at(day))));
  }

  flow.advance(10);
  const double chartHeight = std::max(flow.remaining(), 320.0);
  flow.ensure(std::min(chartHeight, 420.0));
  drawOutageChart(flow.painter(),
                  QRectF(0, flow.y(), flow.width(), std::min(flow.remaining(), 420.0)), history);
}

void writeDayTable(PageFlow& flow, const ActivityHistory& history, const ReportEvidence* evidence) {
  if (history.days().empty()) return;
  flow.newPage();
  flow.heading("Détail par jour");
  QPainter& painter = flow.painter();
  std::optional<ScopedFontSize> smaller;
  if (evidence != nullptr) smaller.emplace(painter, kWideTablePoints);
  std::vector<std::string> headings = dayTableHeadings();
  const double lineHeight = QFontMetricsF(painter.font()).height() * 1.25;
  TableLayout layout{
      {0, 0.22, 0.42, 0.62, 0.82, 1.0},
      {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
      lineHeight};
  if (evidence != nullptr) {
    for (std::string& heading : dayEvidenceHeadings()) headings.push_back(std::move(heading));
    layout.edges = {0, 0.12, 0.23, 0.34, 0.45, 0.56, 0.65, 0.76, 0.88, 1.0};
    layout.alignments.resize(headings.size(), Qt::AlignRight);
    layout.headingLines = 2;
  }
  const auto texts = [](const std::vector<std::string>& cells) {
    std::vector<QString> converted;
    for (const std::string& cell : cells) converted.push_back(toQString(cell));
    return converted;
  };
  const std::vector<QString> headingTexts = texts(headings);
  std::vector<std::vector<QString>> rows;
  for (const DayRow& row : dayRows(history, evidence)) {
    std::vector<std::string> cells{row.date, row.outages, row.downtime, row.longest, row.monitored};
    cells.insert(cells.end(), row.evidence.begin(), row.evidence.end());
    rows.push_back(texts(cells));
  }
  drawTable(flow, layout, headingTexts, rows);
  const std::string note = dayCountNote(history);
  if (!note.empty()) {
    flow.advance(4);
    flow.paragraph(toQString(note));
  }
}

// Calls run(first, end) for each stretch of neighbouring slots with the same key, so a
// day is drawn with a few rectangles rather than one per quarter hour.
template <typename Key, typename Run>
void forEachRun(Key key, Run run) {
  for (int first = 0; first < kSlotsPerDay;) {
    int end = first + 1;
    while (end < kSlotsPerDay && key(end) == key(first)) ++end;
    run(first, end);
    first = end;
  }
}

// Every outage (or the longest when there are thousands), on as many pages as it takes; the
// heading row is repeated on each page.
void writeOutageList(PageFlow& flow, const ActivityHistory& history,
                     const ReportEvidence* evidence) {
  if (history.totals().outages == 0) return;
  QPainter& painter = flow.painter();
  const double normalLineHeight = QFontMetricsF(painter.font()).height() * 1.25;
  flow.advance(normalLineHeight);
  flow.ensure(normalLineHeight * 4);
  flow.heading("Liste des coupures");
  const std::vector<NumberedOutage> outages = printedOutages(history);
  const std::string note = printedOutagesNote(history, outages.size());
  if (!note.empty()) flow.paragraph(toQString(note));
  std::optional<ScopedFontSize> smaller;
  if (evidence != nullptr) smaller.emplace(painter, kWideTablePoints);
  const double lineHeight = QFontMetricsF(painter.font()).height() * 1.25;
  TableLayout layout{{0, 0.08, 0.42, 0.76, 1.0},
                     {Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight},
                     lineHeight};
  std::vector<QString> headings = {"N°", "Début", "Fin", "Durée"};
  if (evidence != nullptr) {
    // The real cut by the probes beside the length kvz.log measured between detections.
    layout.edges = {0, 0.045, 0.225, 0.405, 0.49, 0.61, 1.0};
    layout.alignments = {Qt::AlignRight, Qt::AlignLeft,  Qt::AlignLeft,
                         Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft};
    headings.push_back("Réelle");
    headings.push_back("Cause");
  }
  bool anyCut = false;
  std::vector<std::vector<QString>> rows;
  for (const auto& [number, outage] : outages) {
    anyCut = anyCut || outage.isCut();
    std::vector<QString> cells = {
        QString::number(number) + (outage.isCut() ? "*" : ""), toQString(momentText(outage.begin)),
        toQString(momentText(outage.end)), toQString(durationText(outage.lengthSeconds()))};
    if (evidence != nullptr) {
      const evidence::OutageRecord* record = evidence->recordOf(number);
      cells.push_back(record ? toQString(realCutText(*record)) : QString());
      cells.push_back(toQString(causeCell(record)));
    }
    rows.push_back(std::move(cells));
  }
  drawTable(flow, layout, headings, rows);
  smaller.reset();
  if (anyCut) {
    flow.advance(4);
    flow.paragraph(
        "* coupure coupée aux bornes de la période demandée : seule la part comprise dans la "
        "période est comptée (le fichier CSV donne la coupure entière).");
  }
}

// A page of the line's quality over the whole period, from the minute rows, in the history
// window's drawing: round trips and loss, and the outages with their causes.
void writeLatencyPage(PageFlow& flow, const ActivityHistory& history,
                      const ReportEvidence& evidence) {
  if (history.days().empty()) return;
  const auto range = recordedStretch(evidence);
  if (!range) return;
  flow.newPage();
  flow.heading("Latence et pertes");
  flow.paragraph(
      "D'après les minutes enregistrées dans la base, sur toute la période : temps "
      "d'aller-retour des échos répondus (médiane des minutes, 95e centile et extrêmes), pire "
      "minute de pertes, et chaque coupure avec sa cause.");
  flow.advance(10);
  const double height = std::min(flow.remaining(), 480.0);
  std::string error;
  if (!drawPeriodChart(flow.painter(), QRectF(0, flow.y(), flow.width(), height), evidence, *range,
                       error)) {
    flow.paragraph(toQString(error));
    return;
  }
  flow.advance(height);
}

// The line over the last days of the period, minute by minute, with every outage where the
// probes put it: the drawing of the history window and of its saved pictures. At most the
// period's last 31 days, so that its minutes stay a few megabytes whatever the period.
void writeHistoryPage(PageFlow& flow, const ReportEvidence& evidence) {
  constexpr evidence::UnixMs kDayMs = 86'400'000;
  const auto stretch = recordedStretch(evidence, 31 * kDayMs);
  if (!stretch) return;
  const evidence::UnixMs start = stretch->from;
  const evidence::UnixMs end = stretch->to;
  const history::LiveHistory noSession;
  history::HistoryModel model(evidence.databaseName(), noSession);
  model.loadFrom(start);
  model.takeLive(end);
  if (!model.problem().isEmpty()) return;
  flow.newPage();
  flow.heading("Historique de la ligne");
  flow.paragraph(
      "Minute par minute (au plus les 31 derniers jours de la période) : aller-retour, pertes, "
      "et chaque coupure entre les échos qui la bornent, avec sa cause.");
  flow.advance(10);
  const double height = std::min(flow.remaining(), 520.0);
  history::drawHistoryPage(flow.painter(), QRectF(0, flow.y(), flow.width(), height),
                           model.content(), {start, end});
  flow.advance(height);
}

void drawSlots(QPainter& painter, const QRectF& bar, const DayActivity& activity) {
  const double slotWidth = bar.width() / kSlotsPerDay;
  painter.setPen(Qt::NoPen);
  painter.setBrush(kUnmonitoredColour);
  painter.drawRect(bar);
  // A quarter hour monitored in part is drawn as high as its monitored share.
  painter.setBrush(kMonitoredColour);
  forEachRun([&activity](int slot) { return activity.monitoredBySlot[slot]; },
             [&](int first, int end) {
               const double share =
                   static_cast<double>(activity.monitoredBySlot[first]) / kSecondsPerSlot;
               if (share <= 0) return;
               painter.drawRect(QRectF(bar.left() + slotWidth * first,
                                       bar.top() + bar.height() * (1 - share),
                                       slotWidth * (end - first), bar.height() * share));
             });
  // Every outage is drawn full height, however short, so none disappears at this scale.
  painter.setBrush(kDownColour);
  forEachRun([&activity](int slot) { return activity.downBySlot[slot] > 0; },
             [&](int first, int end) {
               if (activity.downBySlot[first] == 0) return;
               painter.drawRect(QRectF(bar.left() + slotWidth * first, bar.top(),
                                       slotWidth * (end - first), bar.height()));
             });
  painter.setBrush(Qt::NoBrush);
}

void writeTimeline(PageFlow& flow, const ActivityHistory& history) {
  if (history.days().empty()) return;
  QPainter& painter = flow.painter();
  const QFontMetricsF metrics(painter.font());
  const double labelWidth =
      metrics.horizontalAdvance(toQString(dayText(history.days().begin()->first))) + 12;
  const double rowHeight = metrics.height() * 1.5;
  const QRectF axis(labelWidth, 0, flow.width() - labelWidth - 4, rowHeight);

  int rowsOnPage = kTimelineRowsPerPage;
  for (const auto& [day, activity] : history.days()) {
    if (rowsOnPage == kTimelineRowsPerPage || flow.remaining() < rowHeight) {
      flow.newPage();
      flow.heading("Chronologie des coupures");
      flow.paragraph(
          "Une ligne par jour, de 0 h à 24 h. Rouge : coupure (chaque coupure marque au moins "
          "son quart d'heure) ; vert : surveillé ; gris : non surveillé.");
      flow.advance(4);
      painter.save();
      painter.setPen(Qt::black);
      for (int hour = 0; hour <= 24; hour += 3) {
        // Centred on its hour, kept on the page at the ends of the axis.
        const double x = axis.left() + axis.width() * hour / 24;
        const double left = std::clamp(x - 20, 0.0, flow.width() - 40);
        painter.drawText(QRectF(left, flow.y(), 40, metrics.height()), Qt::AlignCenter,
                         QString("%1 h").arg(hour));
      }
      painter.restore();
      flow.advance(metrics.height() * 1.2);
      rowsOnPage = 0;
    }
    painter.save();
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, flow.y(), labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     toQString(dayText(day)));
    const QRectF bar(axis.left(), flow.y() + rowHeight * 0.15, axis.width(), rowHeight * 0.7);
    drawSlots(painter, bar, activity);
    painter.setPen(QPen(Qt::gray, 0));
    for (int hour = 0; hour <= 24; hour += 3) {
      const double x = bar.left() + bar.width() * hour / 24;
      painter.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
    }
    painter.restore();
    flow.advance(rowHeight);
    ++rowsOnPage;
  }
}

}  // namespace

bool writePdfReport(const std::string& path, const ActivityHistory& history,
                    const ReportEvidence* evidence, const PdfReportDetails& details,
                    std::string& error) {
  // Drawn in memory, then written whole (OutputFile), so a failure leaves no partial PDF.
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kPointsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    writer.setTitle("Rapport de disponibilité de la ligne internet");
    writer.setCreator("kvz-report");
    QPainter painter;
    if (!painter.begin(&writer)) {
      error = "impossible de produire le PDF « " + path + " »";
      return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    PageFlow flow(writer, painter);
    writeFrontPage(flow, history, evidence, details);
    writeDayTable(flow, history, evidence);
    writeOutageList(flow, history, evidence);
    if (evidence != nullptr) {
      writeLatencyPage(flow, history, *evidence);
      writeHistoryPage(flow, *evidence);
    }
    writeTimeline(flow, history);
    if (!painter.end()) {
      error = "impossible de terminer le PDF « " + path + " »";
      return false;
    }
  }
  return writeFileBytes(path, pdf.constData(), std::size_t(pdf.size()), error);
}

}  // namespace kvz::report
