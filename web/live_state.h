#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <mutex>

#include "monitor/monitor_view.h"

namespace kvz::web {

// What the monitor shows now, as the window would show it: the status colour and since when,
// the status text (the round trip, or why there is none) and the four counters' texts. Told on
// the monitor's thread, read by the page's server on its own.
class LiveState {
 public:
  struct Snapshot {
    monitor::StatusColour colour = monitor::StatusColour::Waiting;
    std::int64_t colourSinceMs = 0;  // Unix milliseconds of the latest change of colour
    QString statusText;
    std::array<QString, 4> counters{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                    QStringLiteral("0")};  // by monitor::Counter
  };

  explicit LiveState(std::int64_t startMs) { shown_.colourSinceMs = startMs; }

  // The colour is told at every outcome; only a change moves "since".
  void setColour(monitor::StatusColour colour, std::int64_t nowMs);
  void setStatusText(const QString& text);
  void setCounterText(monitor::Counter counter, const QString& text);

  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  Snapshot shown_;
};

}  // namespace kvz::web
