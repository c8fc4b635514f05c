// How much one event line costs as the event list grows: the append must not depend on how
// many lines the list already holds. Prints figures; not a test.
//   kvz_ui_event_list_bench [--benchmark_...]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <memory>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "tests/ui/window_fixture.h"
#include "ui/main_window.h"

namespace {

void AppendOneLineAfter(benchmark::State& state) {
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  kvz::testing::FakeClock clock;
  kvz::testing::FakeProbePlatform probe;
  kvz::ui::testing::RecordingOpener opener;
  kvz::ui::testing::CountingBeeper beeper;
  kvz::ui::testing::ScriptedDialogs dialogs;
  kvz::ui::TForm1 form(clock, probe.platform(), opener, beeper, dialogs);
  form.Timer1->stop();
  for (std::int64_t line = 0; line < state.range(0); ++line)
    form.appendEventLine(QStringLiteral("Déconnexion 14/12/2012 08:03:10"));
  for (auto _ : state)
    form.appendEventLine(
        QStringLiteral("Reconnexion 14/12/2012 08:03:35 (00:00:25) Problème "
                       "internet ?"));
}
BENCHMARK(AppendOneLineAfter)->Arg(0)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "C.UTF-8");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
