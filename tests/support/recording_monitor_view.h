#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "monitor/monitor_view.h"

namespace kvz::testing {

// A MonitorView that remembers what the monitor showed, for tests.
class RecordingMonitorView : public monitor::MonitorView {
 public:
  void setStatusText(const QString& text) override;
  void setStatusColour(monitor::StatusColour colour) override;
  void appendEventLine(const QString& line) override;
  void setCounterText(monitor::Counter counter, const QString& text) override;
  void setActivityPosition(int position) override;
  void beep() override { ++beeps; }

  // Forgets the status, colour and activity histories (the last values, the counters' texts,
  // the event lines and the beep count stay). Long runs call it to keep memory flat.
  void clearHistory();
  // When false, only the last status text, colour and activity position are kept.
  void setKeepHistory(bool keep) { keepHistory_ = keep; }

  QString counterText(monitor::Counter counter) const;

  QString statusText;                                             // the latest
  monitor::StatusColour colour = monitor::StatusColour::Waiting;  // the latest
  int activityPosition = -1;                                      // the latest
  QStringList statusTexts;                                        // every status text, in order
  std::vector<monitor::StatusColour> colours;                     // every colour given, in order
  std::vector<int> activityPositions;                             // every position given, in order
  QStringList eventLines;                                         // the event list
  std::map<monitor::Counter, QString> counters;
  int counterUpdates = 0;
  int beeps = 0;

 private:
  bool keepHistory_ = true;
};

}  // namespace kvz::testing
