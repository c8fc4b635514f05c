#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "evidence/wall_clock.h"
#include "history/history_model.h"
#include "history/history_summary.h"
#include "history/live_history.h"
#include "history/time_range.h"
#include "ui/history_chart_widget.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace kvz::ui {

class HistoryChartWidget;

// The ranges offered above the chart, shortest first.
enum class HistoryRange { TenMinutes, OneHour, OneDay, SevenDays, ThirtyDays, Everything };

// "Historique de la ligne": the line's latency, loss and outages over a range the user picks,
// zooms and pans, live by default (the newest second comes in from memory each second), with
// the range's figures above the chart and its picture saved on request. It reads kvz.db on a
// connection of its own, read-only, and only when opened or moved earlier than it has read.
// Closing it ends everything it does.
class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  HistoryWindow(std::filesystem::path database, history::LiveHistory& live,
                evidence::WallClock wallClock, HistoryRange opening = HistoryRange::OneHour,
                QWidget* parent = nullptr);
  ~HistoryWindow() override;

  void showRange(HistoryRange range);
  history::TimeRange range() const;
  bool isLive() const { return live_; }
  // The visible range saved as PNG, or PDF when the name ends in ".pdf"; a failure is said in
  // the error box. True when saved.
  bool saveTo(const QString& path);

  // For tests and the accessibility tree.
  HistoryChartWidget* chart() const { return chart_; }
  QLabel* summary() const { return summary_; }
  QLabel* problem() const { return problem_; }
  QAbstractButton* rangeButton(HistoryRange range) const;
  QPushButton* liveButton() const { return liveButton_; }
  QPushButton* saveButton() const { return saveButton_; }

  // What the live memory brought is shown (called a moment after each change).
  void refresh();

 signals:
  // The user picked one of the ranges above the chart (the one the window opens on too).
  void rangeChosen(HistoryRange range);

 private:
  void build();
  void setLive(bool live);
  void showMoved(history::TimeRange range, bool panned);
  void askSave();
  void updateTexts();
  history::UnixMs now() const { return wallClock_(); }

  history::LiveHistory& liveHistory_;
  evidence::WallClock wallClock_;
  history::HistoryModel model_;
  std::optional<history::RangeSummary> summarized_;  // the figures the summary line says
  HistoryChartWidget* chart_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* problem_ = nullptr;
  QButtonGroup* ranges_ = nullptr;
  QPushButton* liveButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  bool live_ = true;
  bool refreshPending_ = false;
  // What the memory held at the previous second: a live second redraws the picture and the
  // summary only when it brings a loss or an outage, or the present has moved by a pixel (on
  // 30 days a pixel is 22 minutes).
  struct ShownMark {
    std::int32_t lastMinute = 0;
    int lastMinuteLost = 0;
    int lastMinuteSideLosses = 0;
    std::size_t outages = 0;
    bool outageGoingOn = false;
    history::UnixMs openOutageFrom = 0;
    // The end of the minute before the last: a minute closed after the next one began comes
    // back before it.
    history::UnixMs previousMinuteEnd = 0;
    // What the last minute's drawing shows: its round trips, its loss, the box's and the
    // lookups' failures.
    std::array<std::uint32_t, 4> lastMinuteRoundTrips{};
    double lastMinuteLossShare = 0;
    bool lastMinuteGatewayLost = false;
    bool lastMinuteLookupFailed = false;
    bool operator==(const ShownMark&) const = default;
  };
  static ShownMark markOf(const history::ChartContent& content);
  static bool showsMore(const ShownMark& now, const ShownMark& before);
  // Where the content may differ from what was drawn last: the seconds since, and the last
  // minutes when their drawing changed, the outage going on and the outages closed since; and
  // the round trips they span when only answered echoes in the minute going on came.
  ChartChange changeSince(const ShownMark& now) const;
  std::optional<std::array<double, 2>> roundTripsWithin(history::TimeRange stretch) const;
  void drawnWhole();
  ShownMark shownMark_;
  ShownMark drawnMark_;                     // at the last drawing
  history::UnixMs drawnAt_ = 0;             // the present then
  std::optional<history::UnixMs> shownAt_;  // none: the next second redraws
};

}  // namespace kvz::ui
