// The history window's cost while open and live, against the main window's alone (the aim: the
// two together within 1.5 times the main window's alone). The real main window on a fake clock
// and a fake echo service (no packet leaves the process), one tick a second, its evidence
// written to a copy of a simulated year of kvz.db; then the same ticks with the history window
// open on 30 days at 1920x1080. Prints figures; run by hand (bench/run-history-benchmark.sh).
// Usage: kvz_history_live_bench KVZ_DB
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <limits>

#include "evidence/evidence_reader.h"
#include "platform/large_blocks.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "tests/support/fake_side_echoes.h"
#include "tests/ui/window_fixture.h"
#include "ui/history_window.h"
#include "ui/main_window.h"

namespace {

using kvz::evidence::UnixMs;

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvz_history_live_bench KVZ_DB\n");
    return 2;
  }
  kvz::platform::giveLargeBlocksBack();  // as kvz's own start does
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "fr_FR.UTF-8");

  UnixMs end = 0;
  {
    const kvz::evidence::EvidenceReader reader(argv[1]);
    const auto sessions =
        reader.sessions(std::numeric_limits<UnixMs>::min(), std::numeric_limits<UnixMs>::max());
    if (sessions.empty()) return 1;
    end = sessions.back().stoppedAt.value_or(sessions.back().startedAt);
  }
  QTemporaryDir work;
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), work.filePath(QStringLiteral("kvz.db"))))
    return 1;
  QDir::setCurrent(work.path());
  qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());

  kvz::testing::FakeClock clock;
  kvz::testing::FakeProbePlatform probe;
  probe.setHostAddress("www.google.fr", "203.0.113.7");
  probe.setDefaultReply(12);
  kvz::testing::FakeSideEchoes sideEchoes;
  kvz::ui::testing::RecordingOpener opener;
  kvz::ui::testing::CountingBeeper beeper;
  kvz::ui::testing::ScriptedDialogs dialogs;
  UnixMs wall = end + 5 * 60'000;
  kvz::ui::TForm1 form(clock, probe.platform(), opener, beeper, dialogs);
  form.Timer1->stop();
  form.recordEvidence(sideEchoes, [&wall] { return wall; });
  form.show();
  QCoreApplication::processEvents();

  // CPU of the whole process per tick, the tick's answers and redraws included.
  const auto perTick = [&](int ticks) {
    const double before = cpuMs();
    for (int i = 0; i < ticks; ++i) {
      clock.advance(1000);
      wall += 1000;
      form.Timer1Timer();
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
    return (cpuMs() - before) / ticks;
  };
  constexpr int kTicks = 120;
  perTick(10);  // the first minute's row, the first redraws
  const double alone = perTick(kTicks);

  form.Historiquedelaligne1->trigger();
  QCoreApplication::processEvents();
  kvz::ui::HistoryWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* history = qobject_cast<kvz::ui::HistoryWindow*>(widget)) window = history;
  if (window == nullptr) {
    std::fprintf(stderr, "the history window did not open\n");
    return 1;
  }
  window->resize(1920, 1080);
  window->rangeButton(kvz::ui::HistoryRange::ThirtyDays)->click();
  perTick(10);
  const double withHistory = perTick(kTicks);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  perTick(10);
  const double closed = perTick(kTicks);

  std::printf(
      "CPU per live second (mean over %d ticks): main window alone %.2f "
      "ms; with the history window open on 30 days at 1920x1080 %.2f ms (%.2f times); after "
      "closing it %.2f ms\n",
      kTicks, alone, withHistory, withHistory / alone, closed);
  return 0;
}
