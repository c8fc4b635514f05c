#pragma once

#include <QPoint>
#include <QWidget>
#include <array>
#include <optional>

#include "history/chart_content.h"
#include "history/history_chart.h"
#include "history/time_range.h"

namespace kvz::ui {

// What changed in what the chart draws, on the same range.
struct ChartChange {
  history::TimeRange stretch;  // when
  bool outages = false;        // an outage or a time-out: their letters and marks reach wider
  // Set when the change reaches no plot but the round trip's, and there only between these two
  // round trips (ms): a live second's usual news, an answered echo in the minute going on.
  std::optional<std::array<double, 2>> roundTripsOnly;
};

// The history's chart on screen: the shared drawing of the line over a range, moved by the
// user: the wheel and + / - zoom (around the pointer, or keeping the end when live), dragging
// and the arrow keys pan, End comes back to the present. The figures under the pointer come as
// a tooltip.
class HistoryChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryChartWidget(const history::ChartContent& content, QWidget* parent = nullptr);

  history::TimeRange range() const { return range_; }
  // What it draws (for benchmarks).
  const history::ChartContent& content() const { return content_; }
  // Drawn whole on the new range.
  void setRange(history::TimeRange range);
  // The live range moved on to `range`, of the same span: the plots and the time axis are drawn
  // again, the value axes and the legend too only when the scales changed with it.
  void moveOn(history::TimeRange range);
  // How long a pixel column lasts on the present range.
  history::UnixMs msPerPixel() const;
  // While live the range holds the present: zooming keeps the present where it is.
  void setLive(bool live) { live_ = live; }
  // The content changed, on the same range: only that part of the picture is drawn again (wider
  // by a letter's width either side when outages changed, only the rows of the round trips
  // that changed when nothing else did), unless the change moves the value axes' scales, or
  // what the chart shows at all, and the whole picture changes with it.
  void showChanges(const ChartChange& change);

  QSize sizeHint() const override { return {960, 480}; }

 signals:
  // The user moved or zoomed the range; panned: it no longer ends at the present.
  void rangeMoved(history::TimeRange range, bool panned);
  // End: back to the present.
  void liveAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void zoom(double factor, double anchorX);
  void pan(double pixels);
  history::TimeAxis timeAxis() const;
  history::ChartScales scales() const;
  // Where the chart's parts go at the widget's size and font, kept until either changes
  // (measuring the axis' texts takes longer than a live second's whole drawing).
  const history::ChartGeometry& geometry() const;

  const history::ChartContent& content_;
  history::TimeRange range_;
  bool live_ = true;
  // The scales of the picture on screen, and the present they were taken at.
  std::optional<history::ChartScales> shownScales_;
  history::UnixMs scalesAt_ = 0;
  struct Layout {
    QSize size;
    QFont font;
    history::ChartGeometry geometry;
  };
  mutable std::optional<Layout> layout_;
  std::optional<QPoint> dragFrom_;
};

}  // namespace kvz::ui
