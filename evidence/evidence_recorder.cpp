#include "evidence/evidence_recorder.h"

#include <algorithm>

#include "evidence/second_cause.h"

namespace kvz::evidence {

EvidenceRecorder::EvidenceRecorder(EvidenceSink& sink) : sink_(sink) {}

void EvidenceRecorder::start(UnixMs at) {
  if (running_) return;
  running_ = true;
  sink_.sessionStarted(at);
}

void EvidenceRecorder::countUnanswered(UnansweredRun& run, const ProbeObservation& probe) const {
  run.lastSentAt = probe.sentAt;
  switch (causeOfUnansweredSecond(probe, gatewayIgnoresEchoes())) {
    case SecondCause::LocalNetwork:
      run.seconds.add(OutageCause::LocalNetwork);
      break;
    case SecondCause::Provider:
      run.seconds.add(OutageCause::Provider);
      break;
    case SecondCause::NameService:
      run.seconds.add(OutageCause::NameService);
      break;
    case SecondCause::UndeterminedWithoutGateway:
      run.routeWithoutGateway = true;
      break;
    case SecondCause::UndeterminedBoxSilent:
      // No cause: an outage left with none says why.
      break;
  }
}

void EvidenceRecorder::learnGateway(const ProbeObservation& probe) {
  if (probe.gateway == SideEchoOutcome::NotSent) return;
  // Half a minute of the line up is enough to know the box's habit, and recent enough to
  // follow a change of box.
  constexpr std::size_t kRemembered = 30;
  gatewayWhileUp_.push_back(probe.gateway == SideEchoOutcome::Answered);
  if (gatewayWhileUp_.size() > kRemembered) gatewayWhileUp_.pop_front();
}

bool EvidenceRecorder::gatewayIgnoresEchoes() const {
  // A box that answers drops an echo now and then (busy, rate-limited): it takes a fifth of
  // them, and at least three, for its silence to be its habit.
  const auto silent = std::count(gatewayWhileUp_.begin(), gatewayWhileUp_.end(), false);
  return silent >= 3 && std::size_t(silent) * 5 >= gatewayWhileUp_.size();
}

void EvidenceRecorder::applyRun(OutageRecord& outage, const UnansweredRun& run) {
  outage.firstUnansweredSentAt = run.firstSentAt;
  outage.lastUnansweredSentAt = run.lastSentAt;
  outage.unansweredSeconds = run.seconds;
  outage.routeWithoutGateway = run.routeWithoutGateway;
}

void EvidenceRecorder::addToMinute(const ProbeObservation& probe) {
  const UnixMs minuteStart = MinuteAggregate::minuteOf(probe.sentAt);
  // Any other minute closes this one: the next minute, one after a sleep, or an earlier one
  // after the wall clock was set back (each minute record holds the probes of one stretch).
  if (minute_ && minute_->minuteStart() != minuteStart) {
    sink_.minuteClosed(minute_->record());
    minute_.reset();
  }
  if (!minute_) minute_.emplace(minuteStart);
  minute_->add(probe);
  // The minute's last probe (one a second): the minute is written now, within a second of its
  // end, rather than when the next minute's first probe comes back, so that a crash just after
  // a minute's end keeps it. A later probe of the same minute (a delayed tick) makes a second
  // record of it, which the database merges.
  if (probe.sentAt + 1'000 >= minuteStart + 60'000) {
    sink_.minuteClosed(minute_->record());
    minute_.reset();
  }
}

void EvidenceRecorder::probeObserved(const ProbeObservation& probe) {
  if (!running_) return;
  addToMinute(probe);
  sink_.probeObserved(probe);

  if (probe.answered) {
    learnGateway(probe);
    if (outage_ && !outage_->firstAnsweredSentAt) {
      // The answer that ends the outage: its unanswered probes are all in.
      if (run_) applyRun(*outage_, *run_);
      outage_->firstAnsweredSentAt = probe.sentAt;
    }
    lastAnsweredSentAt_ = probe.sentAt;
    run_.reset();
    return;
  }
  if (!run_) run_ = UnansweredRun{probe.sentAt, probe.sentAt, {}, false};
  countUnanswered(*run_, probe);
}

void EvidenceRecorder::lineLost(UnixMs at) {
  if (!running_ || outage_) return;
  OutageRecord outage;
  outage.kind = OutageKind::Outage;
  outage.detectedDownAt = at;
  outage.lastAnsweredSentAt = lastAnsweredSentAt_;
  // The loss is found on an unanswered probe, which has just come; without one (a detection
  // with no probe before it) the detection itself is the only bound known.
  applyRun(outage, run_.value_or(UnansweredRun{at, at, {}, false}));
  outage_ = outage;
  sink_.outageOpened(outage);
}

void EvidenceRecorder::lineBack(UnixMs at, std::int64_t detectedLengthMs, bool overTimeoutLimit) {
  if (!running_ || !outage_) return;
  OutageRecord outage = *outage_;
  outage_.reset();
  outage.kind = overTimeoutLimit ? OutageKind::Outage : OutageKind::TimeOut;
  outage.detectedUpAt = at;
  outage.detectedLengthMs = detectedLengthMs;
  sink_.outageClosed(outage);
}

void EvidenceRecorder::stop(UnixMs at) {
  if (!running_) return;
  if (minute_) {
    sink_.minuteClosed(minute_->record());
    minute_.reset();
  }
  if (outage_) {
    OutageRecord outage = *outage_;
    outage_.reset();
    if (run_ && !outage.firstAnsweredSentAt) applyRun(outage, *run_);
    outage.kind = OutageKind::OngoingAtStop;
    outage.detectedUpAt.reset();
    outage.firstAnsweredSentAt.reset();
    // The known length, on the wall clock: from the detection to the stop.
    outage.detectedLengthMs = std::max<std::int64_t>(0, at - outage.detectedDownAt);
    sink_.outageClosed(outage);
  }
  running_ = false;
  sink_.sessionStopped(at);
}

}  // namespace kvz::evidence
