#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/event_log_file.h"
#include "monitor/monitor_state.h"
#include "monitor/monitor_view.h"
#include "monitor/outage_listener.h"
#include "platform/clock.h"

namespace kvz::monitor {

// Turns each echo outcome into what the user sees and keeps: status text and colour, the
// change-of-state lines of the event list, the four counters and the outage record in kvz.log.
class OutcomeEvaluator {
 public:
  // Tells whether an address is this machine's own (see platform::isThisMachine).
  using ThisMachineTest = std::function<bool(const std::string& address)>;

  OutcomeEvaluator(MonitorView& view, EventLogFile& log, const platform::Clock& clock,
                   ThisMachineTest isThisMachine = {});

  // One echo outcome: Status is the number of replies received (0: none), RoundTripTime the
  // measured time in whole ms of the reply. Any reply from another host is connected, however
  // fast (a box on Ethernet answers in a tenth of a millisecond, shown "0,00"); a reply to an
  // echo sent to this machine itself (loopback, or one of its addresses, as echoSending said)
  // proves nothing about the line and is not connected.
  // Throws InOutError when the outage record cannot be written; the outage has then already
  // been counted, listed and the state advanced, so it is reported once and never again.
  void echoReplied(std::int32_t Status, std::uint32_t RoundTripTime);

  // R.A.Z.: zeroes DisconnectionCount and TimeoutCount and shows them.
  void resetCounters();

  void setMuted(bool muted);

  // Listeners are told of each outcome, loss and recovery after the window; the evaluator
  // does not own them, and each must outlive it or be removed first.
  void addListener(OutageListener& listener);
  void removeListener(OutageListener& listener);

  // The lookup of the target failed with this socket error code (no route to the name server,
  // SERVFAIL, NXDOMAIN, no answer in time; 0 for an answer without an address). The listeners
  // hear of it first; then it is judged like a reply without a measurable round trip, so not
  // connected, red and without a beep (as a reply from this machine), and the event list,
  // counters and record follow as for any outcome. A cut that takes the name service down with the
  // line is thus still recorded.
  void lookupFailed(std::uint16_t code);

  // The target's echo is about to leave for this address (dotted IPv4): the listeners hear of
  // it, so that what they send beside it leaves with it; its reply is judged as coming from this
  // address. Nothing is shown.
  void echoSending(const std::string& address);
  // The probe cycle's target is now another name or address: the listeners are told.
  void targetChanged();

  const MonitorState& state() const { return state_; }

 private:
  enum class Outcome {
    Answered,               // a reply from another host: the line works
    AnsweredByThisMachine,  // a reply from this machine, or no address to send to
    NoReply,
  };
  void judge(Outcome outcome, std::uint32_t RoundTripTime);
  void showOutcome(Outcome outcome, std::uint32_t RoundTripTime);
  void showStatus(Outcome outcome, std::uint32_t RoundTripTime);
  void evaluateChange();

  MonitorView& view_;
  EventLogFile& log_;
  const platform::Clock& clock_;
  ThisMachineTest isThisMachine_;
  bool echoToThisMachine_ = false;  // the echo being judged went to this machine
  MonitorState state_;
  std::vector<OutageListener*> listeners_;
};

}  // namespace kvz::monitor
