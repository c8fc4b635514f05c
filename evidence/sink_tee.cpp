/*
 * Passes each event on to the first sink and then, when one is set, to the second, within the
 * caller's own call. An exception thrown by the first leaves before the second hears of the event.
 * Both sinks are held without being owned.
 */
#include "evidence/sink_tee.h"

namespace kvz::evidence {

void SinkTee::sessionStarted(UnixMs at) {
  first_.sessionStarted(at);
  if (second_) second_->sessionStarted(at);
}

void SinkTee::minuteClosed(const MinuteRecord& minute) {
  first_.minuteClosed(minute);
  if (second_) second_->minuteClosed(minute);
}

void SinkTee::outageOpened(const OutageRecord& outage) {
  first_.outageOpened(outage);
  if (second_) second_->outageOpened(outage);
}

void SinkTee::outageClosed(const OutageRecord& outage) {
  first_.outageClosed(outage);
  if (second_) second_->outageClosed(outage);
}

void SinkTee::sessionStopped(UnixMs at) {
  first_.sessionStopped(at);
  if (second_) second_->sessionStopped(at);
}

void SinkTee::probeObserved(const ProbeObservation& probe) {
  first_.probeObserved(probe);
  if (second_) second_->probeObserved(probe);
}

}  // namespace kvz::evidence
