/*
 * The setters overwrite the latest value, and those for status, colour and activity also append it
 * to a history while keepHistory_ is true. Event lines and counters are recorded whatever that
 * flag says.
 */
#include "tests/support/recording_monitor_view.h"

namespace kvz::testing {

void RecordingMonitorView::setStatusText(const QString& text) {
  statusText = text;
  if (keepHistory_) statusTexts.append(text);
}

void RecordingMonitorView::setStatusColour(monitor::StatusColour value) {
  colour = value;
  if (keepHistory_) colours.push_back(value);
}

void RecordingMonitorView::appendEventLine(const QString& line) {
  eventLines.append(line);
}

void RecordingMonitorView::setCounterText(monitor::Counter counter, const QString& text) {
  counters[counter] = text;
  ++counterUpdates;
}

void RecordingMonitorView::setActivityPosition(int position) {
  activityPosition = position;
  if (keepHistory_) activityPositions.push_back(position);
}

void RecordingMonitorView::clearHistory() {
  statusTexts.clear();
  colours.clear();
  activityPositions.clear();
}

// Uses find because operator[] would insert an entry; a counter that was never set reads as an
// empty string.
QString RecordingMonitorView::counterText(monitor::Counter counter) const {
  const auto found = counters.find(counter);
  return found == counters.end() ? QString() : found->second;
}

}  // namespace kvz::testing
