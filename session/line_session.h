#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evidence/wall_clock.h"
#include "monitor/echo_observer.h"
#include "monitor/event_log_file.h"
#include "monitor/monitor_view.h"
#include "monitor/outage_listener.h"
#include "monitor/outcome_evaluator.h"
#include "monitor/probe_cycle.h"
#include "platform/clock.h"
#include "probe/probe_platform.h"

namespace kvz::evidence {
class EvidenceSink;
class LineEvidence;
}  // namespace kvz::evidence
namespace kvz::probe {
class SideEchoes;
class TPing;
}  // namespace kvz::probe

namespace kvz::session {

// What a monitoring session is given by the program that holds it (the window or kvz-watch).
struct SessionSetup {
  const platform::Clock& clock;
  // Where kvz.log is; kvz.db goes beside it.
  std::string logPath;
  // What the evaluation and the cycle show; it must outlive the session.
  monitor::MonitorView& view;
  const probe::ProbePlatform& probePlatform;
  QString target;
  // Lets pending events run in the middle of a tick (the probe cycle's "let pending messages
  // run"): whatever escapes them may end the tick.
  std::function<void()> processPendingMessages;
  // Where the problems found outside any handler go: a record waiting long for another
  // program's lock on kvz.log, kvz.db's problems.
  std::function<void(const QString& message)> report;
  // Runs each lookup answer the event loop delivers; empty to run it directly, leaving what
  // escapes it to the loop's own backstop.
  monitor::ProbeCycle::HandlerRunner runLookupAnswer;
};

// One monitoring session: kvz.log, the ping component with its design values, the evaluation,
// the probe cycle, the line's evidence in kvz.db, and whatever listens to them, composed once,
// started, stopped and torn down in one order. The program holding it drives the ticks and
// shows the view.
class LineSession : public QObject {
 public:
  // Creates nothing on disk. Throws what the ping component throws when it cannot start.
  explicit LineSession(SessionSetup setup);
  // Probing stops, the component goes before the cycle it reports to, then the evidence ends
  // (everything written) unless end() has ended it.
  ~LineSession() override;
  LineSession(const LineSession&) = delete;
  LineSession& operator=(const LineSession&) = delete;

  // kvz.log is made if missing and given its start line. Throws monitor::InOutError.
  void start();
  // One tick of the cycle.
  void tick();
  // Later ticks and lookup answers lead to nothing.
  void stopProbing();
  // The stop line. Throws monitor::InOutError.
  void appendStopLine();
  // kvz.db gets everything so far; recording goes on.
  void flush();
  // Monitoring has ended: probing stops, and the evidence is written out (the probe in
  // progress, the minute, an outage still going on, the session's end) and closed.
  void end();
  bool hasEnded() const { return ended_; }

  // Something else that hears of each outage (desktop notifications, metrics); it must outlive
  // the session.
  void addListener(monitor::OutageListener& listener);
  // Something told of each echo and of the end of each of the cycle's steps (metrics); it must
  // outlive the session.
  void addEchoObserver(monitor::EchoObserver& observer);
  // Keeps the line's evidence from now on, in kvz.db beside kvz.log: each probe with the echoes
  // beside the target's (sideEchoes must outlive the session), its moments read on wallClock.
  // A database that cannot be opened or written is reported once and monitoring goes on.
  // Nothing once the session has ended.
  void recordEvidence(probe::SideEchoes& sideEchoes,
                      evidence::WallClock wallClock = evidence::systemWallClockMs);
  // Something that hears the evidence too, as it is gathered (the history window's memory of
  // the session), from now on or from when the evidence starts; nullptr for none. It must
  // outlive the session or be taken away first.
  void setEvidenceWatcher(evidence::EvidenceSink* watcher);

  const QString& target() const { return cycle_->PingTarget(); }
  // Takes effect at the next tick.
  void setTarget(const QString& target) { cycle_->setPingTarget(target); }
  // Where the reason a target cannot be watched is said once (standard error, for kvz-watch).
  void setProblemReport(std::function<void(const QString&)> report) {
    cycle_->setProblemReport(std::move(report));
  }

  monitor::EventLogFile& log() { return log_; }
  monitor::OutcomeEvaluator& evaluator() { return evaluator_; }
  const monitor::OutcomeEvaluator& evaluator() const { return evaluator_; }
  probe::TPing& ping() { return *ping_; }

 private:
  std::function<void(const QString&)> report_;
  monitor::EventLogFile log_;
  monitor::OutcomeEvaluator evaluator_;
  std::unique_ptr<probe::TPing> ping_;
  std::unique_ptr<monitor::ProbeCycle> cycle_;
  std::unique_ptr<evidence::LineEvidence> evidence_;
  std::vector<monitor::OutageListener*> listeners_;
  evidence::EvidenceSink* evidenceWatcher_ = nullptr;
  bool ended_ = false;
};

}  // namespace kvz::session
