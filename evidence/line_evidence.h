#pragma once

#include <filesystem>

#include "evidence/evidence_collector.h"
#include "evidence/evidence_store.h"
#include "evidence/sink_tee.h"
#include "evidence/wall_clock.h"
#include "monitor/outage_listener.h"
#include "probe/side_echoes.h"

class QObject;

namespace kvz::evidence {

// The evidence of one monitor (the window or kvz-watch): the probes it makes, gathered by the
// collector, written to kvz.db on the store's own thread. A database that cannot be opened or
// written is reported once through `report` (on reportContext's thread) and monitoring goes
// on; the probes are then simply not kept.
class LineEvidence {
 public:
  // sideEchoes must outlive this object.
  LineEvidence(const std::filesystem::path& database, probe::SideEchoes& sideEchoes,
               WallClock wallClock, QObject* reportContext, EvidenceStore::ProblemReport report);
  // Stops the session if it still runs.
  ~LineEvidence();
  LineEvidence(const LineEvidence&) = delete;
  LineEvidence& operator=(const LineEvidence&) = delete;

  // What the evaluator tells of each probe; add it to the evaluator before its first outcome.
  monitor::OutageListener& listener() { return collector_; }

  void start();
  // Monitoring stops: the probe in progress, the minute, an outage still going on (kept as
  // ongoing at the stop) and the session's end are written before this returns. Then nothing
  // more is recorded.
  void stop();
  // Everything so far is written before this returns (the desktop session may end at once);
  // recording goes on.
  void flush();

  // Something that hears the evidence too, as it is gathered (the history window's memory of
  // the session); nullptr for none. It must outlive this object or be taken away first.
  void setWatcher(EvidenceSink* watcher) { tee_.setSecond(watcher); }

 private:
  EvidenceStore store_;
  SinkTee tee_;
  EvidenceCollector collector_;
};

}  // namespace kvz::evidence
