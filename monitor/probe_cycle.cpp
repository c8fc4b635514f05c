#include "monitor/probe_cycle.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/icmp_service.h"
#include "platform/platform_errors.h"
#include "platform/target_check.h"
#include "probe/ping.h"

namespace kvz::monitor {

class ProbeCycle::StepEnd {
 public:
  explicit StepEnd(const std::vector<EchoObserver*>& observers) : observers_(observers) {}
  ~StepEnd() {
    for (EchoObserver* observer : observers_) observer->stepEnded();
  }
  StepEnd(const StepEnd&) = delete;
  StepEnd& operator=(const StepEnd&) = delete;

 private:
  const std::vector<EchoObserver*>& observers_;
};

ProbeCycle::ProbeCycle(probe::TPing& ping, MonitorView& view, OutcomeEvaluator& evaluator,
                       std::function<void()> processPendingMessages, QString initialTarget)
    : ping_(&ping),
      view_(view),
      evaluator_(evaluator),
      processPendingMessages_(std::move(processPendingMessages)),
      pingTarget_(std::move(initialTarget)) {
  ping.OnDnsLookupDone = [this](probe::TPing*, std::uint16_t Error) {
    const auto answer = [this, Error] {
      const StepEnd end(echoObservers_);
      lookupAnswered(Error);
    };
    if (answerRunner_)
      answerRunner_(answer);
    else
      answer();
  };
  ping.OnEchoReply = [this](probe::TPing*, probe::TICMP*, std::int32_t Status) {
    echoReplied(Status);
  };
  ping.OnEchoRequest = [this](probe::TPing*, probe::TICMP*) {
    for (EchoObserver* observer : echoObservers_) observer->echoSent();
  };
}

ProbeCycle::~ProbeCycle() {
  // The ping component may outlive the cycle (its owner frees it later) and still report a
  // cancelled lookup while it is torn down: nothing must reach this object any more.
  if (ping_) {
    ping_->OnDnsLookupDone = nullptr;
    ping_->OnEchoReply = nullptr;
    ping_->OnEchoRequest = nullptr;
  }
}

void ProbeCycle::addEchoObserver(EchoObserver& observer) {
  echoObservers_.push_back(&observer);
}

void ProbeCycle::removeEchoObserver(EchoObserver& observer) {
  std::erase(echoObservers_, &observer);
}

void ProbeCycle::echoReplied(std::int32_t Status) {
  // LastReply already holds the reply of the request being reported.
  const std::uint32_t roundTripMs = ping_->LastReply().RoundTripTime;
  if (Status > 0 && !echoObservers_.empty()) {
    // To the microsecond from the real ICMP service; whole milliseconds from any other.
    const std::optional<std::int64_t> preciseNs = platform::lastEchoRoundTripNs();
    const double seconds = preciseNs ? double(*preciseNs) / 1e9 : roundTripMs / 1000.0;
    for (EchoObserver* observer : echoObservers_) observer->echoAnswered(seconds);
  }
  // Only once the outcome's record is on disk (or lost) is the step over.
  const StepEnd end(echoObservers_);
  evaluator_.echoReplied(Status, roundTripMs);
}

void ProbeCycle::setPingTarget(const QString& target) {
  if (target == pingTarget_) return;
  pingTarget_ = target;
  // Another name: its address and its name service are yet to be learnt.
  lastAddress_.clear();
  nameServiceFailing_ = false;
  problemReported_ = false;
  evaluator_.targetChanged();
}

void ProbeCycle::shutDown() {
  shutDown_ = true;
}

void ProbeCycle::tick() {
  // The red of a lookup that has not answered is shown by the tick itself.
  const StepEnd end(echoObservers_);
  if (shutDown_ || !ping_) return;

  ++activityStep_;
  view_.setActivityPosition(activityStep_);
  if (activityStep_ >= 5) activityStep_ = -1;

  const std::uint64_t lookupBeforeThisTick = pendingLookup_;
  // May deliver the previous lookup's answer and run its whole echo and evaluation here, or a
  // nested tick. An exception from there ends this tick: no red status, no new lookup.
  if (processPendingMessages_) processPendingMessages_();
  if (shutDown_ || !ping_) return;
  ++ticks_;

  if (const auto problem = platform::targetProblem(pingTarget_.toStdString())) {
    cannotWatch(*problem);
    return;
  }

  bool covered = false;
  if (pendingLookup_ != 0 && pendingLookup_ == lookupBeforeThisTick) {
    if (pendingTarget_ != pingTarget_) {
      // Asked for the previous target: the lookup below replaces it.
      pendingLookup_ = 0;
    } else {
      coverUnansweredLookup();
      covered = true;
      if (shutDown_ || !ping_) return;
    }
  }

  if (!covered && ping_->LookupResult().empty()) {
    // Display only: no lookup has answered since the previous tick.
    view_.setStatusText(kHostUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
  }
  // A lookup still running keeps running: asking again would throw its answer away.
  if (pendingLookup_ != 0) return;
  // Cancels a lookup still pending for a previous target.
  pendingLookup_ = ++lookupsStarted_;
  pendingSinceTick_ = ticks_;
  pendingTarget_ = pingTarget_;
  try {
    ping_->LookupHost(pingTarget_.toStdString());
  } catch (...) {
    // Refused: nothing runs, and the next tick asks again.
    pendingLookup_ = 0;
    throw;
  }
}

void ProbeCycle::coverUnansweredLookup() {
  if (ticks_ - pendingSinceTick_ >= kNameServiceSilenceTicks) {
    // Silent for too long. Marked answered first, so a failed write of the record is reported
    // once; the lookup made at this tick cancels it.
    pendingLookup_ = 0;
    lookupFailed(static_cast<std::uint16_t>(platform::kWsaTryAgain));
  } else if (nameServiceFailing_) {
    evaluator_.lookupFailed(lastFailureCode_);
  } else if (!lastAddress_.empty()) {
    echo(lastAddress_);
  } else {
    // No address yet: the lookup has time to answer; red until then (display only).
    view_.setStatusText(kHostUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
  }
}

void ProbeCycle::lookupFailed(std::uint16_t code) {
  if (!nameServiceFailing_ && !lastAddress_.empty() && evaluator_.state().Connected == 0) {
    // The line is down already: the echo to the last address says why, the lookup cannot.
    echo(lastAddress_);
    return;
  }
  nameServiceFailing_ = true;
  lastFailureCode_ = code;
  evaluator_.lookupFailed(code);
}

void ProbeCycle::echo(const std::string& address) {
  ping_->setAddress(address);
  evaluator_.echoSending(address);
  // Reports its outcome through OnEchoReply before it returns.
  ping_->SendEcho();
}

void ProbeCycle::cannotWatch(const std::string& reason) {
  const QString text = QString::fromUtf8(reason.c_str());
  view_.setStatusText(text);
  view_.setStatusColour(StatusColour::NotConnected);
  if (problemReported_) return;
  problemReported_ = true;
  if (problemReport_) problemReport_(text);
}

void ProbeCycle::lookupAnswered(std::uint16_t Error) {
  // During teardown the pending lookup is cancelled with 10004: no echo, no display.
  if (shutDown_ || !ping_) return;
  if (Error != platform::kWsaEintr) pendingLookup_ = 0;

  view_.setStatusText(kHostUnreachable + QString::number(Error));
  // A lookup the component itself cancelled says nothing about the line.
  if (Error == platform::kWsaEintr) return;
  if (lastAddress_.empty()) {
    if (const auto problem =
            platform::unresolvableNameProblem(pingTarget_.toStdString(), int(Error))) {
      cannotWatch(*problem);
      return;
    }
  }
  if (Error != 0 || ping_->LookupResult().empty()) {
    // With no address there is no echo to send: a failing name service is a line that does not
    // work, unless the line is down anyway (see lookupFailed).
    lookupFailed(Error);
    return;
  }
  nameServiceFailing_ = false;
  lastAddress_ = ping_->LookupResult();
  echo(lastAddress_);
}

}  // namespace kvz::monitor
