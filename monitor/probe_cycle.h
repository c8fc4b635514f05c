#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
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

// The one-second loop: each tick steps the activity bar, lets pending messages run and looks up
// the target; each finished lookup sends one echo, whose outcome goes to the evaluator, or, when
// it failed, is itself judged as a not-connected outcome. Every second has one outcome.
//
// A slow name service is not a down line. A lookup still unanswered when the next tick comes is
// left to run (it is not asked again), and that second's echo goes to the last address the name
// had; the lookup's late answer then serves the following second. Only a failing answer, or a
// silence of kNameServiceSilenceTicks ticks, is held against the name service, and only while
// the line itself is up: with the last echo unanswered the line is already down, and a lookup
// failing with it says nothing more, so the last address is echoed instead and the cut is put
// down to what its echoes show. Once the name service is judged failing, every second is judged
// failed until a lookup succeeds. Before any address is known, a slow lookup leaves the status
// red (display only) until it answers or its silence is judged.
//
// A target that can never be watched (malformed, an IPv6 address, a name that does not exist or
// has no IPv4 address, as long as it never had one) is not the line's failure: nothing is
// judged, the status shows why in red at every tick, and the reason is reported once.
//
// Exceptions are not caught here: they leave the tick or the lookup answer and reach the
// window's central error handler.
class ProbeCycle {
 public:
  // Runs a handler; what it does with an exception escaping the handler is its own choice.
  using HandlerRunner = std::function<void(const std::function<void()>& handler)>;

  // How many ticks a lookup may stay unanswered before the name service is judged silent: more
  // than the slowest working name server takes (a few seconds at worst, through a box that asks
  // again upstream), less than the resolver's own bound (5 s), after which it answers "try
  // again" itself.
  static constexpr std::uint64_t kNameServiceSilenceTicks = 4;

  // Binds ping.OnDnsLookupDone to lookupAnswered, ping.OnEchoReply to the evaluator and
  // ping.OnEchoRequest to the echo observers; the destructor unbinds them again.
  ProbeCycle(probe::TPing& ping, MonitorView& view, OutcomeEvaluator& evaluator,
             std::function<void()> processPendingMessages, QString initialTarget);
  ~ProbeCycle();
  ProbeCycle(const ProbeCycle&) = delete;
  ProbeCycle& operator=(const ProbeCycle&) = delete;

  // One second's step, at each tick of the program's timer.
  void tick();
  // The ping component's lookup answer (Error 0 on success, the socket error code otherwise): an
  // echo to the address found, or, for a failed lookup, the evaluator's not-connected outcome (or
  // an echo to the last address while the line is down, see above); a cancelled lookup (10004)
  // leads to nothing.
  void lookupAnswered(std::uint16_t Error);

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

  // Where the reason a target cannot be watched is said once (standard error, for kvz-watch).
  void setProblemReport(std::function<void(const QString&)> report) {
    problemReport_ = std::move(report);
  }

  // The address the name had at its latest successful lookup (empty before one, and after a
  // change of target).
  const std::string& lastAddress() const { return lastAddress_; }

 private:
  // Tells the echo observers that a step has ended when it goes out of scope, however it ends.
  class StepEnd;

  void echoReplied(std::int32_t Status);

  // The lookup pending since before this tick has not answered: this second's outcome.
  void coverUnansweredLookup();
  // A lookup failed (answered with this code, or silent): judged, or the last address echoed.
  void lookupFailed(std::uint16_t code);
  void echo(const std::string& address);
  void cannotWatch(const std::string& reason);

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
  std::uint64_t ticks_ = 0;
  std::uint64_t pendingSinceTick_ = 0;  // the tick that started the pending lookup
  QString pendingTarget_;               // what the pending lookup asks for
  std::string lastAddress_;
  bool nameServiceFailing_ = false;  // judged failed, and no lookup has succeeded since
  std::uint16_t lastFailureCode_ = 0;
  std::function<void(const QString&)> problemReport_;
  bool problemReported_ = false;  // for this target
  bool shutDown_ = false;
};

}  // namespace kvz::monitor
