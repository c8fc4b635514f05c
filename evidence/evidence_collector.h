#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_recorder.h"
#include "evidence/evidence_records.h"
#include "evidence/evidence_sink.h"
#include "evidence/wall_clock.h"
#include "monitor/outage_listener.h"
#include "probe/side_echoes.h"

namespace kvz::evidence {

// Listens to the evaluator and builds each probe of the line: the moment the target's echo
// leaves (or its lookup fails), its outcome, and the echoes beside it, which it starts with the
// target's and whose replies it collects one round later, when the next probe starts (so they
// never lengthen the tick). Each probe, once complete, goes to the recorder with the
// detections it brought. Everything runs on the monitor's thread.
class EvidenceCollector final : public monitor::OutageListener {
 public:
  EvidenceCollector(EvidenceSink& sink, probe::SideEchoes& sideEchoes, WallClock wallClock);

  // The session starts (before the first probe) and stops: the round in progress is finished
  // and its probe recorded, then the recorder closes the minute, any outage and the session.
  // A second stop does nothing.
  void start();
  void stop();

  void echoSending(const std::string& address) override;
  void targetChanged() override;
  void lookupFailed(std::uint16_t code) override;
  void echoJudged(bool connected, std::uint32_t roundTripMs) override;
  void connectionLost(platform::DateTime at) override;
  void connectionBack(platform::DateTime at, std::int64_t outageMs, bool internetProblem) override;

 private:
  struct Detection {
    bool lost = true;
    UnixMs at = 0;
    std::int64_t lengthMs = 0;
    bool overTimeoutLimit = false;
  };
  // The probe whose side echoes are still out.
  struct PendingProbe {
    ProbeObservation observation;
    bool judged = false;
    std::vector<Detection> detections;
  };

  void beginProbe(const std::string& routeTo, const std::string& lastAddress, bool lookupFailed);
  // Completes the oldest pending probes with their rounds' outcomes, one each, in order.
  void completePending(const std::vector<probe::SideEchoes::RoundOutcome>& rounds);
  void detect(const Detection& detection);

  EvidenceRecorder recorder_;
  probe::SideEchoes& sideEchoes_;
  WallClock wallClock_;
  // Probes whose echoes beside are still awaited, oldest first: one per round started.
  std::deque<PendingProbe> pending_;
  std::string lastAddress_;  // the target's latest address (dotted IPv4), empty before one
  bool judgedAny_ = false;
};

}  // namespace kvz::evidence
