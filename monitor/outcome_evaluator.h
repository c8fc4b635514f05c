#pragma once

#include <cstdint>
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
  OutcomeEvaluator(MonitorView& view, EventLogFile& log, const platform::Clock& clock);

  // One echo outcome: Status is the number of replies received (0: none), RoundTripTime the
  // measured time in ms of the reply (0 counts as not connected).
  // Throws InOutError when the outage record cannot be written; the outage has then already
  // been counted, listed and the state advanced, so it is reported once and never again.
  void Ping1EchoReply(std::int32_t Status, std::uint32_t RoundTripTime);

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
  // connected, red and without a beep, and the event list, counters and record follow as for
  // any outcome. A cut that takes the name service down with the line is thus still recorded.
  void lookupFailed(std::uint16_t code);

  // The target's echo is about to leave for this address (dotted IPv4): the listeners hear of
  // it, so that what they send beside it leaves with it. Nothing is shown.
  void echoSending(const std::string& address);

  const MonitorState& state() const { return state_; }

 private:
  void showOutcome(std::int32_t Status, std::uint32_t RoundTripTime);
  void showStatus(std::int32_t Status, std::uint32_t RoundTripTime);
  void evaluateChange();

  MonitorView& view_;
  EventLogFile& log_;
  const platform::Clock& clock_;
  MonitorState state_;
  std::vector<OutageListener*> listeners_;
};

}  // namespace kvz::monitor
