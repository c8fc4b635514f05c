/*
 * Collects the session's evidence in bounded queues, dropping the oldest entry once a limit is
 * passed. Probes feed both the samples by second and the aggregate of the running minute, until
 * the closed record replaces that aggregate. Each event updates the state before it calls
 * changed(), so a handler reads the new picture.
 */
#include "history/live_history.h"

#include <utility>

namespace kvz::history {

void LiveHistory::sessionStarted(UnixMs at) {
  sessionStart_ = at;
  changed();
}

void LiveHistory::minuteClosed(const MinuteRecord& minute) {
  minutes_.push_back(CompactMinute::of(minute));
  if (minutes_.size() > kKeptMinutes) minutes_.pop_front();
  // A probe of the next minute may already have begun a new aggregate. That one is kept; an
  // aggregate for this minute or an earlier one goes.
  if (minute_ && minute_->minuteStart() <= minute.minuteStart) minute_.reset();
  changed();
}

void LiveHistory::outageOpened(const OutageRecord& outage) {
  openOutage_ = outage;
  changed();
}

void LiveHistory::outageClosed(const OutageRecord& outage) {
  openOutage_.reset();
  outages_.push_back(outage);
  if (outages_.size() > kKeptOutages) outages_.pop_front();
  changed();
}

void LiveHistory::sessionStopped(UnixMs /*at*/) {
  minute_.reset();
  changed();
}

void LiveHistory::probeObserved(const evidence::ProbeObservation& probe) {
  seconds_.push_back({probe.sentAt, probe.roundTripMs, probe.answered, probe.lookupFailed,
                      probe.gateway == evidence::SideEchoOutcome::Lost});
  if (seconds_.size() > kKeptSeconds) seconds_.pop_front();
  const UnixMs minute = evidence::MinuteAggregate::minuteOf(probe.sentAt);
  if (!minute_ || minute_->minuteStart() != minute) minute_.emplace(minute);
  minute_->add(probe);
  changed();
}

std::optional<CompactMinute> LiveHistory::minuteInProgress() const {
  if (!minute_) return std::nullopt;
  return CompactMinute::of(minute_->record());
}

void LiveHistory::changed() const {
  if (changed_) changed_();
}

}  // namespace kvz::history
