/*
 * Maps the window's stop attempt to an exit code: an empty failure text gives 0, a failure or no
 * window 1.
 */
#include "app/signal_stop.h"

#include <cstdio>

#include "ui/error_box.h"
#include "ui/main_window.h"

namespace kvz::app {

int stopOnTerminationSignal() {
  if (ui::Form1 == nullptr) return 1;
  const QString failure = ui::Form1->stopOnSignal();
  if (failure.isEmpty()) return 0;
  std::fprintf(stderr, "kvz: %s\n", ui::errorBoxText(failure).toLocal8Bit().constData());
  return 1;
}

}  // namespace kvz::app
