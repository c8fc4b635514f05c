/*
 * Keeps one picture of the monitor under a mutex: the setters change it a part at a time, and
 * snapshot() copies it whole, so a reader uses its copy without the lock.
 */
#include "web/live_state.h"

namespace kvz::web {

void LiveState::setColour(monitor::StatusColour colour, std::int64_t nowMs) {
  const std::lock_guard lock(mutex_);
  if (colour == shown_.colour) return;
  shown_.colour = colour;
  shown_.colourSinceMs = nowMs;
}

void LiveState::setStatusText(const QString& text) {
  const std::lock_guard lock(mutex_);
  shown_.statusText = text;
}

void LiveState::setCounterText(monitor::Counter counter, const QString& text) {
  const std::lock_guard lock(mutex_);
  // The counter's own value is the index, so it must stay below 4.
  shown_.counters[std::size_t(counter)] = text;
}

LiveState::Snapshot LiveState::snapshot() const {
  const std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace kvz::web
