#pragma once

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// Where the line's evidence goes as it is gathered: the database, or a test's recorder. Calls
// come from the monitor's thread and must return at once (no disk wait on that thread).
class EvidenceSink {
 public:
  virtual ~EvidenceSink() = default;

  virtual void sessionStarted(UnixMs at) = 0;
  // A whole minute of probes: one short transaction.
  virtual void minuteClosed(const MinuteRecord& minute) = 0;
  // An outage begins (kind and end not known yet): stored at once, so that a power cut leaves it
  // behind, to be found ongoing at the next start.
  virtual void outageOpened(const OutageRecord& outage) = 0;
  // The outage opened last ended (Outage, TimeOut) or the monitor stops during it
  // (OngoingAtStop): one transaction.
  virtual void outageClosed(const OutageRecord& outage) = 0;
  // The monitor stops: everything queued is written before this returns.
  virtual void sessionStopped(UnixMs at) = 0;
  // Each complete probe, once the recorder has taken it in (after the minute it closed, if
  // any). The database keeps minutes, not seconds: only what shows the seconds in memory
  // listens to it.
  virtual void probeObserved(const ProbeObservation& /*probe*/) {}
};

}  // namespace kvz::evidence
