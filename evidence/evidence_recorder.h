#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "evidence/evidence_records.h"
#include "evidence/evidence_sink.h"
#include "evidence/minute_aggregate.h"

namespace kvz::evidence {

// Turns the monitor's probes and its detections into evidence: a record per minute of probes,
// and a record per outage or time-out with the bounds the probes give on the real cut and its
// unanswered seconds by cause. Plain data in, records out to the sink; no clock of its own.
//
// Order of calls: start, then each complete probe in the order sent, each detection right after
// the probe whose outcome brought it, then stop. Nothing is recorded outside start..stop.
class EvidenceRecorder {
 public:
  explicit EvidenceRecorder(EvidenceSink& sink);

  void start(UnixMs at);
  // A minute is closed when a probe of another minute arrives: minutes without probes (the
  // machine asleep, the program stopped) have no record.
  void probeObserved(const ProbeObservation& probe);
  // The line was found lost ("Déconnexion"): the outage is opened at once, so that a power cut
  // leaves it behind.
  void lineLost(UnixMs at);
  // The line is back ("Reconnexion"): detectedLengthMs and the verdict are the evaluator's
  // (over the limit: an outage, counted and kept in kvz.log; otherwise a time-out).
  void lineBack(UnixMs at, std::int64_t detectedLengthMs, bool overTimeoutLimit);
  // Closes the minute in progress and an outage still going on (kept as ongoing at the stop,
  // with the length known by then), then the session.
  void stop(UnixMs at);

  bool running() const { return running_; }

 private:
  // Unanswered probes in a row, since the latest answered one.
  struct UnansweredRun {
    UnixMs firstSentAt = 0;
    UnixMs lastSentAt = 0;
    CauseTally seconds;
    bool routeWithoutGateway = false;
  };
  void countUnanswered(UnansweredRun& run, const ProbeObservation& probe) const;
  // Learns, while the line is up, whether the box answers the echoes sent to it.
  void learnGateway(const ProbeObservation& probe);
  // Whether the box is known to leave its own echoes unanswered while the line works (many
  // boxes drop them, some drop part): its silence during a cut then proves nothing.
  bool gatewayIgnoresEchoes() const;
  static void applyRun(OutageRecord& outage, const UnansweredRun& run);
  void addToMinute(const ProbeObservation& probe);

  EvidenceSink& sink_;
  bool running_ = false;
  std::optional<MinuteAggregate> minute_;
  std::optional<UnixMs> lastAnsweredSentAt_;
  // The box's answers (true) and silences (false) to the latest echoes sent to it while the
  // line was up, oldest first.
  std::deque<bool> gatewayWhileUp_;
  std::optional<UnansweredRun> run_;
  std::optional<OutageRecord> outage_;  // opened, not closed yet
};

}  // namespace kvz::evidence
