#pragma once

#include <cstdio>
#include <functional>
#include <utility>

#include "monitor/monitor_view.h"
#include "web/live_state.h"

namespace kvz::watch {

// The monitor without a window: the event list's lines go to a stream (standard output, which
// the journal collects under systemd), one line each, in UTF-8. A console has no status panel,
// counters, activity bar or beep; the metrics carry those figures instead, the status colour
// among them (handed to statusShown), and the web page shows the status text and counters
// (kept in live).
class ConsoleView final : public monitor::MonitorView {
 public:
  ConsoleView(std::FILE* events, std::function<void(monitor::StatusColour)> statusShown,
              web::LiveState& live)
      : events_(events), statusShown_(std::move(statusShown)), live_(live) {}

  void setStatusText(const QString& text) override { live_.setStatusText(text); }
  void setStatusColour(monitor::StatusColour colour) override { statusShown_(colour); }
  void appendEventLine(const QString& line) override;
  void setCounterText(monitor::Counter counter, const QString& text) override {
    live_.setCounterText(counter, text);
  }
  void setActivityPosition(int) override {}
  void beep() override {}

 private:
  std::FILE* events_;
  std::function<void(monitor::StatusColour)> statusShown_;
  web::LiveState& live_;
};

}  // namespace kvz::watch
