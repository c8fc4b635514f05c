#include "monitor/probe_cycle.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/icmp_service.h"
#include "platform/platform_errors.h"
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
      Ping1DnsLookupDone(Error);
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
  evaluator_.Ping1EchoReply(Status, roundTripMs);
}

void ProbeCycle::setPingTarget(const QString& target) {
  if (target == pingTarget_) return;
  pingTarget_ = target;
  evaluator_.targetChanged();
}

void ProbeCycle::shutDown() {
  shutDown_ = true;
}

void ProbeCycle::Timer1Timer() {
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

  if (pendingLookup_ != 0 && pendingLookup_ == lookupBeforeThisTick) {
    // The lookup started a tick ago is still unanswered: a name server that stays silent (or
    // slower than the tick) would otherwise leave the line red on screen and every outage
    // unrecorded, because the lookup below cancels it before it can fail. It is a failed lookup
    // like any other. Marked answered first, so a failed write of the record is reported once.
    pendingLookup_ = 0;
    evaluator_.lookupFailed(static_cast<std::uint16_t>(platform::kWsaTryAgain));
    if (shutDown_ || !ping_) return;
  }

  if (ping_->LookupResult().empty()) {
    // Display only: no lookup has answered since the previous tick.
    view_.setStatusText(kHostUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
  }
  // Cancels a lookup still pending from the previous tick.
  pendingLookup_ = ++lookupsStarted_;
  ping_->LookupHost(pingTarget_.toStdString());
}

void ProbeCycle::Ping1DnsLookupDone(std::uint16_t Error) {
  // During teardown the pending lookup is cancelled with 10004: no echo, no display.
  if (shutDown_ || !ping_) return;
  if (Error != platform::kWsaEintr) pendingLookup_ = 0;

  view_.setStatusText(kHostUnreachable + QString::number(Error));
  // A lookup the component itself cancelled says nothing about the line.
  if (Error == platform::kWsaEintr) return;
  if (Error != 0 || ping_->LookupResult().empty()) {
    // The one place a failed lookup becomes an outcome: with no address there is no echo to
    // send, and a line whose name service fails with it is a line that is down.
    evaluator_.lookupFailed(Error);
    return;
  }
  ping_->setAddress(ping_->LookupResult());
  evaluator_.echoSending(ping_->LookupResult());
  // Reports its outcome through OnEchoReply before it returns.
  ping_->SendEcho();
}

}  // namespace kvz::monitor
