#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "monitor/echo_observer.h"
#include "monitor/monitor_view.h"
#include "monitor/outcome_evaluator.h"
#include "monitor/status_texts.h"

namespace kvz::probe {
class TPing;
}

namespace kvz::monitor {

// The one-second loop: each tick steps the activity bar, lets pending messages run, judges a
// lookup that has not answered within the tick as failed, shows the red error status when no
// lookup has answered since the previous tick, and looks up the target; each finished lookup sends
// one echo, whose outcome goes to the evaluator, or, when it failed, is itself judged as a
// not-connected outcome. Exceptions are not caught here: they leave the tick or the lookup answer
// and reach the window's central error handler.
class ProbeCycle {
 public:
  // Runs a handler; what it does with an exception escaping the handler is its own choice.
  using HandlerRunner = std::function<void(const std::function<void()>& handler)>;

  // Binds ping.OnDnsLookupDone to Ping1DnsLookupDone, ping.OnEchoReply to the evaluator and
  // ping.OnEchoRequest to the echo observers; the destructor unbinds them again.
  ProbeCycle(probe::TPing& ping, MonitorView& view, OutcomeEvaluator& evaluator,
             std::function<void()> processPendingMessages, QString initialTarget);
  ~ProbeCycle();
  ProbeCycle(const ProbeCycle&) = delete;
  ProbeCycle& operator=(const ProbeCycle&) = delete;

  // Timer1's tick.
  void Timer1Timer();
  // Ping1's lookup answer (Error 0 on success, the socket error code otherwise): an echo to the
  // address found, or, for a failed lookup, the evaluator's not-connected outcome; a cancelled
  // lookup (10004) leads to nothing.
  void Ping1DnsLookupDone(std::uint16_t Error);

  const QString& PingTarget() const { return pingTarget_; }
  // Takes effect at the next tick; a different target is passed on to the evaluator's listeners.
  void setPingTarget(const QString& target);

  // Told of each echo and of the end of each step; it must stay until removed or until the
  // cycle is destroyed.
  void addEchoObserver(EchoObserver& observer);
  void removeEchoObserver(EchoObserver& observer);

  // Runs each lookup answer the component delivers from the event loop (by default directly,
  // so that what escapes it reaches the loop's own backstop).
  void setAnswerRunner(HandlerRunner runner) { answerRunner_ = std::move(runner); }

  // The window's teardown has begun: later lookup notifications (the 10004 of a cancelled
  // lookup) and ticks lead to nothing.
  void shutDown();

 private:
  // Tells the echo observers that a step has ended when it goes out of scope, however it ends.
  class StepEnd;

  void echoReplied(std::int32_t Status);

  QPointer<probe::TPing> ping_;
  MonitorView& view_;
  OutcomeEvaluator& evaluator_;
  std::function<void()> processPendingMessages_;
  QString pingTarget_;
  std::vector<EchoObserver*> echoObservers_;
  HandlerRunner answerRunner_;
  std::int32_t activityStep_ = -1;  // position last given to the activity bar
  std::uint64_t lookupsStarted_ = 0;
  std::uint64_t pendingLookup_ = 0;  // the number of the lookup not answered yet; 0 when none
  bool shutDown_ = false;
};

}  // namespace kvz::monitor
