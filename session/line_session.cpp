#include "session/line_session.h"

#include <filesystem>
#include <utility>

#include "evidence/database_location.h"
#include "evidence/line_evidence.h"
#include "probe/ping.h"

namespace kvz::session {
namespace {

// The design values of the ping component: a 56-byte echo, answered within a second.
void setDesignValues(probe::TPing& ping) {
  ping.setSize(56);
  ping.setTimeout(1000);
  ping.setTTL(64);
  ping.setFlags(0);
}

}  // namespace

LineSession::LineSession(SessionSetup setup)
    : report_(std::move(setup.report)),
      log_(setup.clock, std::move(setup.logPath)),
      evaluator_(setup.view, log_, setup.clock),
      ping_(std::make_unique<probe::TPing>(nullptr, setup.probePlatform)) {
  // A record waiting long for another program's lock on kvz.log is said once.
  log_.setWaitReport([this](const QString& message) { report_(message); });
  setDesignValues(*ping_);
  // The cycle binds the component's lookup, request and echo events, once.
  cycle_ = std::make_unique<monitor::ProbeCycle>(*ping_, setup.view, evaluator_,
                                                 std::move(setup.processPendingMessages),
                                                 std::move(setup.target));
  cycle_->setAnswerRunner(std::move(setup.runLookupAnswer));
}

LineSession::~LineSession() {
  cycle_->shutDown();
  // The component goes before the cycle it reports to: a lookup it cancels now is announced
  // (10004) to a cycle that has shut down and does nothing with it.
  ping_.reset();
  cycle_.reset();
  for (monitor::OutageListener* listener : listeners_) evaluator_.removeListener(*listener);
  if (evidence_) {
    // Ends the evidence's session (everything written) unless end() has.
    evaluator_.removeListener(evidence_->listener());
    evidence_.reset();
  }
}

void LineSession::start() {
  log_.createIfMissing();
  log_.appendStartLine();
}

void LineSession::tick() {
  cycle_->tick();
}

void LineSession::stopProbing() {
  cycle_->shutDown();
}

void LineSession::appendStopLine() {
  log_.appendStopLine();
}

void LineSession::flush() {
  if (evidence_) evidence_->flush();
}

void LineSession::end() {
  ended_ = true;
  stopProbing();
  if (evidence_) evidence_->stop();
}

void LineSession::addListener(monitor::OutageListener& listener) {
  evaluator_.addListener(listener);
  listeners_.push_back(&listener);
}

void LineSession::addEchoObserver(monitor::EchoObserver& observer) {
  cycle_->addEchoObserver(observer);
}

void LineSession::recordEvidence(probe::SideEchoes& sideEchoes, evidence::WallClock wallClock) {
  if (evidence_ || ended_) return;
  // The store's problems come back on this object's thread, the monitor's.
  evidence_ = std::make_unique<evidence::LineEvidence>(
      // Named whole, so that a message about the database names the folder it is in.
      evidence::databaseBesideLog(std::filesystem::absolute(log_.path())), sideEchoes,
      std::move(wallClock), this, [this](const QString& message) { report_(message); });
  evidence_->setWatcher(evidenceWatcher_);
  evaluator_.addListener(evidence_->listener());
  evidence_->start();
}

void LineSession::setEvidenceWatcher(evidence::EvidenceSink* watcher) {
  evidenceWatcher_ = watcher;
  if (evidence_) evidence_->setWatcher(watcher);
}

}  // namespace kvz::session
