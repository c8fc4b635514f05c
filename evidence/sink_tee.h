#pragma once

#include "evidence/evidence_sink.h"

namespace kvz::evidence {

// Hands the evidence to a first sink (the database) and, when there is one, to a second (what
// shows the line in memory), in that order.
class SinkTee final : public EvidenceSink {
 public:
  explicit SinkTee(EvidenceSink& first) : first_(first) {}

  void setSecond(EvidenceSink* second) { second_ = second; }

  void sessionStarted(UnixMs at) override;
  void minuteClosed(const MinuteRecord& minute) override;
  void outageOpened(const OutageRecord& outage) override;
  void outageClosed(const OutageRecord& outage) override;
  void sessionStopped(UnixMs at) override;
  void probeObserved(const ProbeObservation& probe) override;

 private:
  EvidenceSink& first_;
  EvidenceSink* second_ = nullptr;
};

}  // namespace kvz::evidence
