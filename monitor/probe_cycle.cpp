#include "monitor/probe_cycle.h"

#include <utility>

#include "platform/platform_errors.h"
#include "probe/ping.h"

namespace kvz::monitor {

ProbeCycle::ProbeCycle(probe::TPing& ping, MonitorView& view, OutcomeEvaluator& evaluator,
                       std::function<void()> processPendingMessages, QString initialTarget)
    : ping_(&ping),
      view_(view),
      evaluator_(evaluator),
      processPendingMessages_(std::move(processPendingMessages)),
      pingTarget_(std::move(initialTarget)) {
  ping.OnDnsLookupDone = [this](probe::TPing*, std::uint16_t Error) { Ping1DnsLookupDone(Error); };
  ping.OnEchoReply = [this](probe::TPing* Sender, probe::TICMP*, std::int32_t Status) {
    // LastReply already holds the reply of the request being reported.
    evaluator_.Ping1EchoReply(Status, Sender->LastReply().RoundTripTime);
  };
}

ProbeCycle::~ProbeCycle() {
  // The ping component may outlive the cycle (its owner frees it later) and still report a
  // cancelled lookup while it is torn down: nothing must reach this object any more.
  if (ping_) {
    ping_->OnDnsLookupDone = nullptr;
    ping_->OnEchoReply = nullptr;
  }
}

void ProbeCycle::shutDown() {
  shutDown_ = true;
}

void ProbeCycle::Timer1Timer() {
  if (shutDown_ || !ping_) return;

  ++activityStep_;
  view_.setActivityPosition(activityStep_);
  if (activityStep_ >= 5) activityStep_ = -1;

  // May deliver the previous lookup's answer and run its whole echo and evaluation here, or a
  // nested tick. An exception from there ends this tick: no red status, no new lookup.
  if (processPendingMessages_) processPendingMessages_();
  if (shutDown_ || !ping_) return;

  if (ping_->LookupResult().empty()) {
    // Display only: no lookup has answered since the previous tick.
    view_.setStatusText(kHostUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
  }
  // Cancels a lookup still pending from the previous tick.
  ping_->LookupHost(pingTarget_.toStdString());
}

void ProbeCycle::Ping1DnsLookupDone(std::uint16_t Error) {
  // During teardown the pending lookup is cancelled with 10004: no echo, no display.
  if (shutDown_ || !ping_) return;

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
