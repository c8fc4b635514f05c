// The history window's figures on a simulated year of kvz.db (bench/run-history-benchmark.sh
// makes one): opening on 30 days up to its first complete drawing, a redraw at 1920 pixels, the
// memory the window adds, and the CPU a live second costs it. Prints figures; run by hand on
// Qt's offscreen platform. Usage: kvz_history_bench KVZ_DB
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "evidence/evidence_reader.h"
#include "history/history_chart.h"
#include "history/live_history.h"
#include "platform/large_blocks.h"
#include "ui/history_chart_widget.h"
#include "ui/history_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvz::evidence::UnixMs;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time of this thread: what the drawing costs, whatever else the machine runs meanwhile.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvz_history_bench KVZ_DB\n");
    return 2;
  }
  kvz::platform::giveLargeBlocksBack();  // as kvz's own start does
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string database = argv[1];

  UnixMs end = 0;
  {
    const kvz::evidence::EvidenceReader reader(database);
    const auto sessions =
        reader.sessions(std::numeric_limits<UnixMs>::min(), std::numeric_limits<UnixMs>::max());
    if (sessions.empty()) {
      std::fprintf(stderr, "%s holds no session\n", database.c_str());
      return 1;
    }
    end = sessions.back().stoppedAt.value_or(sessions.back().startedAt);
  }
  UnixMs now = end;
  kvz::history::LiveHistory live;

  // Opening on 30 days: the window made, its range chosen, the database read, the chart drawn
  // once whole at 1920 x 1080.
  // The program has its main window and fonts loaded before the history is opened: a window
  // with text is shown first, so that Qt's font database and style are not counted as the
  // history's.
  QLabel warm(QStringLiteral("KVZ 0123456789 : « Déconnexions »"));
  warm.show();
  warm.grab();
  QCoreApplication::processEvents();
  const double before = residentMb();
  const auto opening = Clock::now();
  const double openingCpu = threadCpuMs();
  auto* window = new kvz::ui::HistoryWindow(database, live, [&now] { return now; });
  window->resize(1920, 1080);
  const double madeCpuMs = threadCpuMs() - openingCpu;
  window->rangeButton(kvz::ui::HistoryRange::ThirtyDays)->click();
  const double readCpuMs = threadCpuMs() - openingCpu - madeCpuMs;
  QImage first = window->grab().toImage();
  const double openMs = msSince(opening);
  const double openCpuMs = threadCpuMs() - openingCpu;
  const QSize firstSize = first.size();
  first = QImage();  // the grab is the benchmark's, not the window's
  // Shown on screen: with its backing store, as the user has it.
  window->show();
  QCoreApplication::processEvents();
  const double after = residentMb();

  // A redraw of the chart at 1920 pixels on 30 days of the year, the drawing alone.
  kvz::history::ChartContent content;
  {
    const kvz::evidence::EvidenceReader reader(database);
    content.minutes = reader.compactMinutes(end - 30 * 86'400'000LL, end);
    content.outages = reader.outages(end - 30 * 86'400'000LL, end);
    content.now = end;
  }
  std::vector<double> redraws;
  std::vector<double> redrawsCpu;
  QImage canvas(1920, 900, QImage::Format_RGB32);
  for (int i = 0; i < 30; ++i) {
    const auto start = Clock::now();
    const double cpu = threadCpuMs();
    QPainter painter(&canvas);
    kvz::history::drawHistoryChart(painter, QRectF(canvas.rect()), content,
                                   {end - 30 * 86'400'000LL, end});
    redraws.push_back(msSince(start));
    redrawsCpu.push_back(threadCpuMs() - cpu);
  }
  const std::size_t benchMinutes = content.minutes.size();
  const std::size_t benchOutages = content.outages.size();
  // The benchmark's own copies, not the window's: gone before the window's memory is measured.
  content = {};
  canvas = QImage();
  // Into the window's own backing store, as a live second redraws it (a grab would allocate a
  // new picture of the window each time).
  std::vector<double> windowRedraws;
  for (int i = 0; i < 30; ++i) {
    const double cpu = threadCpuMs();
    window->chart()->repaint();
    windowRedraws.push_back(threadCpuMs() - cpu);
  }

  // Live: a probe a second for a minute, each shown as the window shows it (taken in, the
  // summary and the chart redrawn at 1920 pixels).
  const double cpuBefore = cpuMs();
  live.sessionStarted(now);
  constexpr int kSeconds = 60;
  for (int second = 0; second < kSeconds; ++second) {
    now += 1000;
    kvz::evidence::ProbeObservation probe;
    probe.sentAt = now;
    probe.answered = true;
    probe.roundTripMs = 12;
    live.probeObserved(probe);
    QCoreApplication::processEvents();
    window->chart()->repaint();
  }
  const double liveCpuMsPerSecond = (cpuMs() - cpuBefore) / kSeconds;

  // Everything the file holds (a year): read once, drawn.
  const double everythingCpu = threadCpuMs();
  window->rangeButton(kvz::ui::HistoryRange::Everything)->click();
  window->chart()->repaint();
  const double everythingMs = threadCpuMs() - everythingCpu;
  const double everythingMb = residentMb() - before;
  delete window;
  QCoreApplication::processEvents();

  // Opened again on the range picked last (30 days): read and drawn at once.
  const auto reopening = Clock::now();
  const double reopeningCpu = threadCpuMs();
  window = new kvz::ui::HistoryWindow(
      database, live, [&now] { return now; }, kvz::ui::HistoryRange::ThirtyDays);
  window->resize(1920, 1080);
  const QSize reopenedSize = window->grab().size();
  const double reopenMs = msSince(reopening);
  const double reopenCpuMs = threadCpuMs() - reopeningCpu;
  delete window;

  std::printf(
      "opening on 30 days to the first complete drawing: %.1f ms (%.1f ms of CPU; %dx%d): "
      "window made on its first hour %.1f ms, 30 days read %.1f ms, first drawing %.1f ms "
      "(CPU)\n",
      openMs, openCpuMs, firstSize.width(), firstSize.height(), madeCpuMs, readCpuMs,
      openCpuMs - madeCpuMs - readCpuMs);
  std::printf(
      "chart redraw at 1920 px, 30 days (%zu minutes, %zu outages; median of 30): %.2f ms (%.2f "
      "ms of CPU)\n",
      benchMinutes, benchOutages, median(redraws), median(redrawsCpu));
  std::printf(
      "chart redraw at 1920 px, 30 days (the window's chart, median of 30): %.2f ms of CPU\n",
      median(windowRedraws));
  std::printf(
      "resident memory added by the window on 30 days, shown at 1920x1080: %.1f MB "
      "(its minutes alone: %.1f MB)\n",
      after - before, double(benchMinutes * sizeof(kvz::evidence::CompactMinute)) / 1048576.0);
  std::printf(
      "CPU of a live second (taken in, summary, chart redrawn at 1920 px): %.2f ms "
      "(%.2f %% of a core)\n",
      liveCpuMsPerSecond, liveCpuMsPerSecond / 10.0);
  std::printf(
      "range \"Tout\" on the whole file: read and drawn in %.1f ms of CPU; resident memory added "
      "%.1f MB\n",
      everythingMs, everythingMb);
  std::printf(
      "opened again on 30 days (the range picked last) to the first complete drawing: %.1f ms "
      "(%.1f ms of CPU; %dx%d)\n",
      reopenMs, reopenCpuMs, reopenedSize.width(), reopenedSize.height());
  // What stays once the window is closed: kvz_history_closed_bench, beside the main window.
  return 0;
}
