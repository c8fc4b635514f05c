// The history window: opened from the tray menu (once, then brought to the front), closed at no
// further cost, moved by its buttons, keys, wheel and mouse, fed live from the session, and its
// picture saved.

#include "ui/history_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "history/history_chart.h"
#include "tests/support/fake_side_echoes.h"
#include "tests/ui/history_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/history_chart_widget.h"
#include "ui/line_history.h"

namespace kvz::ui::testing {
namespace {

using history::TimeRange;
using history::UnixMs;
using kvz::testing::historyAt;

constexpr UnixMs kMinute = 60'000;
constexpr UnixMs kDay = 86'400'000;

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    kvz::testing::writeHistoryDatabase(database());
  }
  std::filesystem::path database() const {
    return std::filesystem::path(folder_.path().toStdString()) / "kvz.db";
  }
  void open(const std::filesystem::path& file) {
    window_ = std::make_unique<HistoryWindow>(file, live_, [this] { return now_; });
    window_->resize(1000, 600);
    window_->show();
    QCoreApplication::processEvents();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  QTemporaryDir folder_;
  history::LiveHistory live_;
  UnixMs now_ = historyAt(12, 0);
  std::unique_ptr<HistoryWindow> window_;
};

TEST_F(HistoryWindowTest, ShowsTheChosenRangeLiveWithItsFigures) {
  open(database());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Historique de la ligne"));
  // Live, the present at nine tenths of the width: the seconds to come have room.
  EXPECT_EQ(window_->range(), (TimeRange{historyAt(11, 6), historyAt(12, 6)}));
  EXPECT_TRUE(window_->isLive());
  EXPECT_TRUE(window_->rangeButton(HistoryRange::OneHour)->isChecked());
  // From 11:06: the outage of 11:00 is out of sight.
  EXPECT_EQ(window_->summary()->text(),
            QStringLiteral("Disponibilité 99,07 % · 1 coupure · 1 time-out · aller-retour "
                           "médian 20,0 ms · pertes 1,05 %"));
  EXPECT_FALSE(window_->problem()->isVisible());

  struct RangeCase {
    HistoryRange range;
    UnixMs span;
  };
  for (const RangeCase& c :
       {RangeCase{HistoryRange::TenMinutes, 10 * kMinute}, RangeCase{HistoryRange::OneDay, kDay},
        RangeCase{HistoryRange::SevenDays, 7 * kDay},
        RangeCase{HistoryRange::ThirtyDays, 30 * kDay}}) {
    window_->rangeButton(c.range)->click();
    EXPECT_EQ(window_->range(), history::liveFrame(now_, c.span)) << int(c.range);
    EXPECT_TRUE(window_->isLive());
  }
  // Everything: from the first minute kvz.db holds, the present with room after it.
  window_->rangeButton(HistoryRange::Everything)->click();
  EXPECT_LE(window_->range().from, historyAt(10, 0));
  EXPECT_GT(window_->range().from, historyAt(9, 59));
  EXPECT_EQ(window_->range(), history::followed(window_->range(), now_));
  EXPECT_TRUE(window_->isLive());
  EXPECT_EQ(window_->summary()->text(),
            QStringLiteral("Disponibilité 99,38 % · 2 coupures · 1 time-out · aller-retour "
                           "médian 20,0 ms · pertes 0,69 %"));
}

TEST_F(HistoryWindowTest, ZoomsAndPansFromTheKeyboardTheWheelAndTheMouse) {
  open(database());
  HistoryChartWidget* chart = window_->chart();
  chart->setFocus();
  // Live, zooming keeps the present where it is, at nine tenths of the width.
  QTest::keyClick(chart, Qt::Key_Plus);
  EXPECT_EQ(window_->range(), (TimeRange{historyAt(11, 24), historyAt(12, 4)}));
  QTest::keyClick(chart, Qt::Key_Minus);
  EXPECT_EQ(window_->range(), (TimeRange{historyAt(11, 6), historyAt(12, 6)}));
  EXPECT_TRUE(window_->isLive());
  EXPECT_FALSE(window_->rangeButton(HistoryRange::OneHour)->isChecked());
  // Panning leaves the present: the range stays where the user put it.
  QTest::keyClick(chart, Qt::Key_Left);
  EXPECT_EQ(window_->range(), (TimeRange{historyAt(11, 0), historyAt(12, 0)}));
  EXPECT_FALSE(window_->isLive());
  EXPECT_FALSE(window_->liveButton()->isChecked());
  // Dragging to the right shows earlier moments, the moment under the pointer following it.
  const history::TimeAxis axis =
      history::chartGeometry(QRectF(chart->rect()), QFontMetricsF(chart->font()))
          .timeAxis(window_->range());
  const int y = chart->height() / 3;
  const int x = int(axis.left() + axis.width() / 2);
  const UnixMs grabbed = axis.at(x);
  QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, y));
  QTest::mouseMove(chart, QPoint(x + 100, y));
  QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x + 100, y));
  const history::TimeAxis moved(window_->range(), axis.left(), axis.width());
  EXPECT_NEAR(double(moved.at(x + 100) - grabbed), 0,
              double(window_->range().span()) / axis.width());
  // The wheel zooms around the pointer when not live.
  QWheelEvent wheel(QPointF(x, y), chart->mapToGlobal(QPointF(x, y)), {}, QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  const UnixMs under = moved.at(x);
  QApplication::sendEvent(chart, &wheel);
  const history::TimeAxis zoomed(window_->range(), axis.left(), axis.width());
  EXPECT_NEAR(double(zoomed.at(x) - under), 0, double(window_->range().span()) / axis.width());
  EXPECT_NEAR(double(window_->range().span()), 40.0 * kMinute, 1000);
  // End comes back to the present with the same span.
  const UnixMs span = window_->range().span();
  QTest::keyClick(chart, Qt::Key_End);
  EXPECT_TRUE(window_->isLive());
  EXPECT_EQ(window_->range(), history::liveFrame(now_, span));
}

TEST_F(HistoryWindowTest, FollowsTheSessionEachSecond) {
  open(database());
  const TimeRange opened = window_->range();
  live_.sessionStarted(historyAt(12, 0));
  for (int second = 0; second < 20; ++second) {
    now_ = historyAt(12, 0, second) + 300;
    evidence::ProbeObservation probe;
    probe.sentAt = historyAt(12, 0, second);
    probe.answered = second < 3;  // then the line is lost
    probe.roundTripMs = 25;
    live_.probeObserved(probe);
    settle();
    // The present crosses the range, which stays put.
    EXPECT_EQ(window_->range(), opened);
  }
  EXPECT_TRUE(window_->summary()->text().contains(QStringLiteral("pertes")));
  // Closing it ends its part: the memory no longer calls it.
  window_.reset();
  evidence::ProbeObservation after;
  after.sentAt = historyAt(12, 0, 21);
  live_.probeObserved(after);
  settle();
}

// Counts the chart's paintings.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(HistoryWindowTest, OnALongRangeRedrawsOnlyForWhatALiveSecondChanges) {
  open(database());
  window_->rangeButton(HistoryRange::ThirtyDays)->click();
  const TimeRange opened = window_->range();
  PaintCounter counter;
  window_->chart()->installEventFilter(&counter);
  live_.sessionStarted(historyAt(12, 0));
  const auto second = [&](int at, bool answered) {
    now_ = historyAt(12, 1, at) + 300;
    evidence::ProbeObservation probe;
    probe.sentAt = historyAt(12, 1, at);
    probe.answered = answered;
    probe.roundTripMs = 25;
    live_.probeObserved(probe);
    settle();
    // The present crosses the range, which stays put.
    EXPECT_EQ(window_->range(), opened);
  };
  second(0, true);  // the first second of the session is drawn
  settle();
  const int afterFirst = counter.paints;
  // Answered echoes on a range whose pixel lasts over an hour: nothing to draw again.
  for (int at = 1; at < 20; ++at) second(at, true);
  EXPECT_EQ(counter.paints, afterFirst);
  const QString summaryBefore = window_->summary()->text();
  // A lost echo is drawn, and counted in the summary, at once.
  second(20, false);
  EXPECT_GT(counter.paints, afterFirst);
  EXPECT_NE(window_->summary()->text(), summaryBefore);
  // An outage opening too.
  const int afterLoss = counter.paints;
  second(21, true);
  EXPECT_EQ(counter.paints, afterLoss);
  live_.outageOpened(
      kvz::testing::historyOutage(evidence::OutageKind::Outage, historyAt(12, 1, 22), 15, false));
  second(22, false);
  EXPECT_GT(counter.paints, afterLoss);
}

// The chart as the screen shows it: what its drawings, whole or in part, have left in the
// window's picture.
QImage shownChart(const HistoryChartWidget* chart) {
  const QWidget* top = chart->window();
  const QPoint at = chart->mapTo(top, QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(top->winId(), at.x(), at.y(), chart->width(), chart->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The same range and content drawn whole, by a chart of its own.
QImage wholeChart(const HistoryChartWidget* chart) {
  HistoryChartWidget fresh(chart->content());
  fresh.setFont(chart->font());
  fresh.resize(chart->size());
  fresh.setRange(chart->range());
  return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rectangles the chart was asked to paint.
class PaintRecorder : public QObject {
 public:
  std::vector<QRect> painted;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(event)->rect());
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(HistoryWindowTest, LiveSecondsDrawnInPartLookAsTheWholeDrawing) {
  now_ = historyAt(12, 0, 50);
  open(database());
  window_->rangeButton(HistoryRange::TenMinutes)->click();
  settle();
  HistoryChartWidget* chart = window_->chart();
  const TimeRange opened = window_->range();
  ASSERT_EQ(opened, (TimeRange{historyAt(11, 51, 50), historyAt(12, 1, 50)}));
  PaintRecorder recorder;
  chart->installEventFilter(&recorder);
  live_.sessionStarted(historyAt(12, 0, 50));

  // A minute of the session, second by second from 12:00:50: a round trip that lifts the
  // scale, a new minute (whose predecessor is closed a second late), a time-out of 3 s at
  // 12:01:02, an outage of 14 s on the local network opening at 12:01:08 and closing, then the
  // present reaching the end of the range at 12:01:50, and a few seconds of the next one.
  using evidence::OutageKind;
  const UnixMs timeOutAt = historyAt(12, 1, 2);
  const UnixMs outageAt = historyAt(12, 1, 8);
  for (int at = 0; at <= 63; ++at) {
    const UnixMs sentAt = historyAt(12, 0, 50) + at * 1000LL;
    now_ = sentAt + 300;
    evidence::ProbeObservation probe;
    probe.sentAt = sentAt;
    probe.answered = !(sentAt >= timeOutAt && sentAt < timeOutAt + 3000) &&
                     !(sentAt >= outageAt && sentAt < outageAt + 14'000);
    probe.roundTripMs = at == 5 ? 55 : 15 + at % 12;
    live_.probeObserved(probe);
    if (sentAt == historyAt(12, 1, 1))
      live_.minuteClosed(kvz::testing::historyMinute(historyAt(12, 0), 0));
    if (sentAt == timeOutAt + 3000)
      live_.outageClosed(kvz::testing::historyOutage(OutageKind::TimeOut, timeOutAt, 3, true));
    if (sentAt == outageAt + 2000)
      live_.outageOpened(kvz::testing::historyOutage(OutageKind::Outage, outageAt, 14, true));
    if (sentAt == outageAt + 14'000)
      live_.outageClosed(kvz::testing::historyOutage(OutageKind::Outage, outageAt, 14, true));
    settle();
    if (sentAt < opened.to) {
      EXPECT_EQ(window_->range(), opened) << at;
    } else {
      // The present reached the end: the next range, the present at nine tenths again.
      EXPECT_EQ(window_->range(), history::liveFrame(historyAt(12, 1, 50) + 300, 10 * kMinute))
          << at;
    }
    const QImage shown = shownChart(chart);
    const QImage whole = wholeChart(chart);
    ASSERT_EQ(shown.size(), whole.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0) << "at 12:00:50 + " << at << " s";
  }
  // Most seconds were drawn in part, each over a small share of the width; those that brought
  // only answered echoes to a minute without loss (the first ten) over the rows of the round
  // trip's plot alone. The move at the right edge drew the plots and time axis again, not the
  // legend.
  const history::ChartGeometry geometry =
      history::chartGeometry(QRectF(chart->rect()), QFontMetricsF(chart->font()));
  int partial = 0;
  int roundTripsOnly = 0;
  int movedOn = 0;
  for (const QRect& rect : recorder.painted) {
    if (rect == chart->rect()) continue;
    if (rect.width() > chart->width() / 2) {
      ++movedOn;
      EXPECT_LT(rect.bottom(), geometry.legend.top());
      continue;
    }
    ++partial;
    EXPECT_LT(rect.width(), chart->width() / 3);
    if (rect.bottom() < geometry.loss.top()) ++roundTripsOnly;
  }
  EXPECT_EQ(movedOn, 1);
  EXPECT_GT(partial, 40);
  EXPECT_GE(roundTripsOnly, 5);
}

TEST_F(HistoryWindowTest, WithoutTheDatabaseSaysWhyOnlyTheSessionShows) {
  open(database().parent_path() / "absent" / "kvz.db");
  EXPECT_TRUE(window_->problem()->isVisible());
  EXPECT_TRUE(window_->problem()->text().contains(QStringLiteral("kvz.db")));
  EXPECT_TRUE(
      window_->problem()->text().contains(QStringLiteral("Seules les mesures de cette session")));
  EXPECT_EQ(window_->summary()->text(), QStringLiteral("Aucune mesure sur cette période"));
}

TEST_F(HistoryWindowTest, SavesTheVisibleRangeAsPngAndPdf) {
  open(database());
  window_->rangeButton(HistoryRange::TenMinutes)->click();
  window_->chart()->setLive(false);
  window_->chart()->setRange({historyAt(10, 55), historyAt(11, 5)});
  const QString png = folder_.filePath(QStringLiteral("ligne.png"));
  ASSERT_TRUE(window_->saveTo(png));
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  // The outage of 11:00:05 is a red band a little right of the middle, and the only one.
  int red = 0;
  for (int x = 0; x < image.width(); ++x) {
    const QColor colour = image.pixelColor(x, image.height() / 3);
    if (colour.red() > 150 && colour.red() - colour.green() > 80) ++red;
  }
  EXPECT_GT(red, 25);
  EXPECT_LT(red, 60);
  const QString pdf = folder_.filePath(QStringLiteral("ligne.pdf"));
  ASSERT_TRUE(window_->saveTo(pdf));
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5) == "%PDF-");
}

TEST_F(HistoryWindowTest, NamesItsControlsForScreenReaders) {
  open(database());
  EXPECT_EQ(window_->chart()->accessibleName(),
            QStringLiteral("Graphique de l'historique de la ligne"));
  EXPECT_EQ(window_->chart()->accessibleDescription(), window_->summary()->text());
  EXPECT_EQ(window_->saveButton()->text(), QStringLiteral("&Enregistrer l'image…"));
  EXPECT_FALSE(window_->saveButton()->accessibleName().isEmpty());
  for (HistoryRange range : {HistoryRange::TenMinutes, HistoryRange::Everything})
    EXPECT_FALSE(window_->rangeButton(range)->accessibleName().isEmpty());
  EXPECT_EQ(window_->chart()->focusPolicy(), Qt::StrongFocus);
}

// Descriptors this process holds on the file or its side files (its log, its log's index).
int descriptorsOn(const std::filesystem::path& file) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(file.string())) ++count;
  }
  return count;
}

TEST_F(HistoryWindowTest, ClosedLeavesNothingBehindAndReopensOnTheRangeLastChosen) {
  LineHistory history(database(), [this] { return now_; });
  history.showWindow();
  QPointer<HistoryWindow> window = history.window();
  ASSERT_FALSE(window.isNull());
  window->rangeButton(HistoryRange::SevenDays)->click();
  settle();
  EXPECT_GT(descriptorsOn(database()), 0);  // its own connection, while it is open
  EXPECT_TRUE(history.live().hasChangeHandler());

  // Closed: the window, its evidence and its connection are gone; the session's memory no
  // longer tells anyone of its changes.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settle();
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(history.window(), nullptr);
  EXPECT_EQ(descriptorsOn(database()), 0);
  EXPECT_FALSE(history.live().hasChangeHandler());

  // Opened again: on the range picked last, live, reading kvz.db again.
  now_ += 5 * kMinute;
  history.showWindow();
  window = history.window();
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->rangeButton(HistoryRange::SevenDays)->isChecked());
  EXPECT_EQ(window->range(), history::liveFrame(now_, 7 * kDay));
  EXPECT_TRUE(window->isLive());
  EXPECT_GT(descriptorsOn(database()), 0);
  EXPECT_TRUE(window->summary()->text().startsWith(QStringLiteral("Disponibilité")))
      << window->summary()->text().toStdString();
}

// From the tray menu, as the user opens it, in a window that records the line.
class HistoryMenuTest : public WindowTest {
 protected:
  kvz::testing::FakeSideEchoes sideEchoes_;
};

TEST_F(HistoryMenuTest, OpensOneWindowFromTheTrayMenuAndShowsTheSession) {
  makeWindow();
  probe_.setHostAddress("www.google.fr", "203.0.113.7");
  form_->recordEvidence(sideEchoes_);
  EXPECT_EQ(form_->Historiquedelaligne1->text(), QStringLiteral("Historique de la ligne…"));
  form_->Historiquedelaligne1->trigger();
  QCoreApplication::processEvents();
  HistoryWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* history = qobject_cast<HistoryWindow*>(widget); history && history->isVisible())
      window = history;
  ASSERT_NE(window, nullptr);
  // Again: the same window, at the front.
  form_->Historiquedelaligne1->trigger();
  int windows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<HistoryWindow*>(widget)) ++windows;
  EXPECT_EQ(windows, 1);

  // Probes reach it each second, through the evidence.
  for (int i = 0; i < 3; ++i) {
    clock_.advance(1000);
    tickAndAnswer();
  }
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->summary()->text().startsWith(QStringLiteral("Disponibilité")))
      << window->summary()->text().toStdString();

  // Closed, it is gone; monitoring goes on.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  windows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<HistoryWindow*>(widget)) ++windows;
  EXPECT_EQ(windows, 0);
  clock_.advance(1000);
  tickAndAnswer();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(' ').toStdString();
}

}  // namespace
}  // namespace kvz::ui::testing
