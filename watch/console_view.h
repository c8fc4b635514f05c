#pragma once

#include <cstdio>
#include <functional>
#include <utility>

#include "monitor/monitor_view.h"

namespace kvz::watch {

// The monitor without a window: the event list's lines go to a stream (standard output, which
// the journal collects under systemd), one line each, in UTF-8. A console has no status panel,
// counters, activity bar or beep; the metrics carry those figures instead, the status colour
// among them (handed to statusShown).
class ConsoleView final : public monitor::MonitorView {
 public:
  ConsoleView(std::FILE* events, std::function<void(monitor::StatusColour)> statusShown)
      : events_(events), statusShown_(std::move(statusShown)) {}

  void setStatusText(const QString&) override {}
  void setStatusColour(monitor::StatusColour colour) override { statusShown_(colour); }
  void appendEventLine(const QString& line) override;
  void setCounterText(monitor::Counter, const QString&) override {}
  void setActivityPosition(int) override {}
  void beep() override {}

 private:
  std::FILE* events_;
  std::function<void(monitor::StatusColour)> statusShown_;
};

}  // namespace kvz::watch
