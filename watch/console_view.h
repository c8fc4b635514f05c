#pragma once

#include <cstdio>

#include "monitor/monitor_view.h"

namespace kvz::watch {

// The monitor without a window: the event list's lines go to a stream (standard output, which
// the journal collects under systemd), one line each, in UTF-8. A console has no status panel,
// counters, activity bar or beep; the metrics carry those figures instead.
class ConsoleView final : public monitor::MonitorView {
 public:
  explicit ConsoleView(std::FILE* events) : events_(events) {}

  void setStatusText(const QString&) override {}
  void setStatusColour(monitor::StatusColour) override {}
  void appendEventLine(const QString& line) override;
  void setCounterText(monitor::Counter, const QString&) override {}
  void setActivityPosition(int) override {}
  void beep() override {}

 private:
  std::FILE* events_;
};

}  // namespace kvz::watch
