// The history window's cost while open and live, against the main window's alone (the aim: the
// two together within 1.5 times the main window's alone). The real main window on a fake clock
// and a fake echo service (no packet leaves the process), one tick a second, its evidence
// written to a copy of a simulated year of kvz.db; then the same ticks with the history window
// open on 30 days, 1 hour and 10 minutes, at its opening size and at 1920x1080; then closed
// again. Prints figures; run by hand (bench/run-history-benchmark.sh).
// On Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise (xcb, on an X server);
// with KVZ_X_SERVER_PID, the X server's own CPU over the same ticks is printed too. With
// KVZ_TICK_WAIT_MS, the ticks are that far apart in real time: a compositor may hold a window's
// last buffer until it has shown it, and ticks back to back would find every buffer held.
// KVZ_TICKS (else 1800) sets how many ticks each figure is taken over: real seconds are long.
// Usage: kvz_history_live_bench KVZ_DB
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "bench/main_window_on_copy.h"
#include "evidence/minute_columns.h"
#include "history/history_chart.h"
#include "history/history_summary.h"
#include "platform/large_blocks.h"
#include "ui/history_chart_widget.h"
#include "ui/history_window.h"
#include "ui/main_window.h"

namespace {

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Time another process (the X server) has spent on a processor, from the scheduler's own
// count (in nanoseconds, where /proc's user and system times count in 10 ms steps), in ms.
double processCpuMs(const QByteArray& pid) {
  QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(QString::fromLatin1(pid)));
  if (pid.isEmpty() || !schedstat.open(QIODevice::ReadOnly)) return 0;
  return double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e6;
}

// Whether the monitor's connection to kvz.db is open (its write-ahead log is).
bool writing() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).filename() == "kvz.db-wal") return true;
  }
  return false;
}

// Where a redraw of the chart goes, on the range it shows: the summary line's figures and text,
// the walk that reduces the minutes to pixel columns, the whole drawing into a picture of the
// chart's size, and the drawing of the same frame with nothing in it (white, grid, value and
// time axes' texts, legend). Wall-clock means over many runs, in ms.
void printPartsOfARedraw(const char* name, const kvz::ui::HistoryChartWidget& chart) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRuns = 40;
  const auto meanMs = [](auto&& part) {
    const auto start = Clock::now();
    for (int run = 0; run < kRuns; ++run) part();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRuns;
  };
  const kvz::history::ChartContent& content = chart.content();
  const kvz::history::TimeRange range = chart.range();
  const QRectF area(QPointF(0, 0), QSizeF(chart.size()));
  QImage picture(chart.size(), QImage::Format_ARGB32_Premultiplied);
  const auto draw = [&](const kvz::history::ChartContent& drawn) {
    QPainter painter(&picture);
    painter.setFont(chart.font());
    kvz::history::drawHistoryChart(painter, area, drawn, range);
  };
  const double summary = meanMs([&] {
    const QString text = kvz::history::summaryText(kvz::history::summarize(content, range));
    if (text.isEmpty()) std::abort();
  });
  const int columnCount = kvz::history::plotColumnCount(area, QFontMetricsF(chart.font()));
  const double columns = meanMs([&] {
    const auto reduced =
        kvz::evidence::minuteColumns(content.minutes, range.from, range.to, columnCount);
    if (reduced.empty()) std::abort();
  });
  const double whole = meanMs([&] { draw(content); });
  // What a live second draws again: a strip 20 pixels wide at the present, over the rows of
  // the measures.
  const kvz::history::ChartGeometry geometry =
      kvz::history::chartGeometry(area, QFontMetricsF(chart.font()));
  const QRectF strip(geometry.timeAxis(range).x(content.now) - 16, geometry.marks.top(), 20,
                     geometry.lookups.bottom() + 2 - geometry.marks.top());
  const double part = meanMs([&] {
    QPainter painter(&picture);
    painter.setFont(chart.font());
    painter.setClipRect(strip);
    kvz::history::drawHistoryChart(painter, area, content, range, strip);
  });
  const kvz::history::ChartContent nothing;
  const double frame = meanMs([&] { draw(nothing); });
  std::printf(
      "  a redraw on %s at %dx%d: summary %.3f ms, minutes to columns %.3f ms, whole drawing "
      "%.3f ms, of which the empty frame (grid, axes, texts, legend) %.3f ms; 20 pixels at the "
      "present %.3f ms\n",
      name, chart.width(), chart.height(), summary, columns, whole, frame, part);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvz_history_live_bench KVZ_DB\n");
    return 2;
  }
  kvz::platform::giveLargeBlocksBack();  // as kvz's own start does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QByteArray xServer = qgetenv("KVZ_X_SERVER_PID");
  QApplication application(argc, argv);
  // A focused text field's cursor blinks in real time: the main window focused alone, then
  // behind the history window, would be measured with and then without it. No blink anywhere.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
  std::setlocale(LC_ALL, "fr_FR.UTF-8");
  std::setlocale(LC_NUMERIC, "C");  // the figures' decimal point

  const auto end = kvz::bench::lastSessionEnd(argv[1]);
  if (!end) return 1;
  kvz::bench::MainWindowOnCopy monitored(argv[1], *end);
  if (!monitored.copied()) return 1;
  kvz::ui::TForm1& form = monitored.form();
  QCoreApplication::processEvents();

  // CPU of the whole process per tick, the tick's answers and redraws included (and the X
  // server's, when there is one, in xServerMs).
  double xServerMs = 0;
  const auto perTick = [&](int ticks, bool realTime = true) {
    const double before = cpuMs();
    const double xBefore = processCpuMs(xServer);
    static const int waitMs = qEnvironmentVariableIntValue("KVZ_TICK_WAIT_MS");
    for (int i = 0; i < ticks; ++i) {
      monitored.tick();
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      if (waitMs > 0 && realTime) {
        QThread::msleep(waitMs);
        QCoreApplication::processEvents();
      }
    }
    xServerMs = (processCpuMs(xServer) - xBefore) / ticks;
    return (cpuMs() - before) / ticks;
  };
  // Half an hour: a live range of 10 minutes moves on (and is drawn whole) every two and a half
  // minutes, one of an hour every quarter of an hour: twice in the half hour.
  const int kTicks = qEnvironmentVariableIntValue("KVZ_TICKS") > 0
                         ? qEnvironmentVariableIntValue("KVZ_TICKS")
                         : 1800;
  // The monitor opens kvz.db on its own thread, checking every page first (a while on a year,
  // and CPU of this process): over before the figures are taken.
  for (int wait = 0; !writing() && wait < 600; ++wait) {
    perTick(1);
    QThread::msleep(50);
  }
  // The first minute's row, the first redraws, the display server's first pictures: back to
  // back, then a few ticks in real time for the compositor to settle.
  const auto warmUp = [&] {
    perTick(60, false);
    perTick(5);
  };
  warmUp();
  const double alone = perTick(kTicks);
  const double xAlone = xServerMs;

  form.Historiquedelaligne1->trigger();
  QCoreApplication::processEvents();
  kvz::ui::HistoryWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* history = qobject_cast<kvz::ui::HistoryWindow*>(widget)) window = history;
  if (window == nullptr) {
    std::fprintf(stderr, "the history window did not open\n");
    return 1;
  }
  // Beside the main window, both in sight (there is no window manager to place them).
  window->move(form.frameGeometry().right() + 1, 0);
  // On 30 days a pixel is 22 minutes: a live second redraws nothing unless it brings a loss.
  // On 1 hour a second moves the picture by about a pixel, on 10 minutes by three: the chart
  // is redrawn every second or two. Each range at the size the window opens at, then at
  // 1920x1080, a window maximized on a common screen (the repaint's cost on a display server
  // grows with the window: Wayland's copies, X's shared images).
  struct Shown {
    QSize size;
    kvz::ui::HistoryRange range;
    const char* name;
    double ms = 0;
    double xServerMs = 0;
  };
  std::vector<Shown> shown;
  for (const QSize size : {window->size(), QSize(1920, 1080)}) {
    for (const auto& [range, name] : {std::pair{kvz::ui::HistoryRange::ThirtyDays, "30 days"},
                                      std::pair{kvz::ui::HistoryRange::OneHour, "1 hour"},
                                      std::pair{kvz::ui::HistoryRange::TenMinutes, "10 minutes"}})
      shown.push_back({size, range, name});
  }
  for (Shown& range : shown) {
    window->resize(range.size);
    window->rangeButton(range.range)->click();
    warmUp();
    range.ms = perTick(kTicks);
    range.xServerMs = xServerMs;
    if (range.size == QSize(1920, 1080)) printPartsOfARedraw(range.name, *window->chart());
  }
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  warmUp();
  const double closed = perTick(kTicks);
  const double xClosed = xServerMs;

  std::printf("CPU per live second on %s (mean over %d ticks): main window alone %.3f ms\n",
              qPrintable(QGuiApplication::platformName()), kTicks, alone);
  // The main window alone is measured twice, before the history window opens and after it
  // closes; the ratio is taken to the lower of the two, where the figures wander (real ticks).
  const double lowerAlone = std::min(alone, closed);
  for (const Shown& range : shown) {
    std::printf("  with the history window open at %dx%d on %s: %.3f ms (%.2f times)\n",
                range.size.width(), range.size.height(), range.name, range.ms,
                range.ms / lowerAlone);
  }
  std::printf("  after closing it: %.3f ms (the main window alone again)\n", closed);
  if (!xServer.isEmpty()) {
    std::printf("the X server's CPU per live second: main window alone %.3f ms\n", xAlone);
    for (const Shown& range : shown)
      std::printf("  with the history window open at %dx%d on %s: %.2f ms\n", range.size.width(),
                  range.size.height(), range.name, range.xServerMs);
    std::printf("  after closing it: %.2f ms\n", xClosed);
  }
  return 0;
}
