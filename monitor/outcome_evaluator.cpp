/*
 * Turns echo replies and failed lookups into a connected or lost state and keeps the outage
 * accounts when that state changes. Both go through judge: the view and the listeners get the
 * outcome first, then the day's count is brought up to date, and evaluateChange runs only if
 * Connected differs from PreviousState. A recovery is timed from the monotonic stamp taken at the
 * loss, classed by its length, counted, listed and, if long, logged. echoSending has to precede
 * the reply it concerns, since it settles whether that reply proves the line.
 */
#include "monitor/outcome_evaluator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "monitor/event_lines.h"
#include "monitor/in_out_error.h"
#include "monitor/round_trip_text.h"
#include "monitor/status_texts.h"
#include "monitor/time_text.h"
#include "platform/own_addresses.h"

namespace kvz::monitor {
namespace {

platform::DateTime timeOfDay(platform::DateTime moment) {
  // Keeps the fraction of the day: 45000.75 gives 0.75, that is 18:00.
  return moment - std::floor(moment);
}

}  // namespace

OutcomeEvaluator::OutcomeEvaluator(MonitorView& view, EventLogFile& log,
                                   const platform::Clock& clock, ThisMachineTest isThisMachine)
    : view_(view),
      log_(log),
      clock_(clock),
      isThisMachine_(isThisMachine ? std::move(isThisMachine)
                                   : ThisMachineTest(&platform::isThisMachine)) {}

void OutcomeEvaluator::setMuted(bool muted) {
  state_.Muted = muted;
}

void OutcomeEvaluator::addListener(OutageListener& listener) {
  listeners_.push_back(&listener);
}

void OutcomeEvaluator::removeListener(OutageListener& listener) {
  // Drops every entry for this listener, even one added twice. The notification loops iterate over
  // listeners_ directly, so a listener must not remove itself or another from inside a callback.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

// DailyCount and SessionCount are left alone, so Disconnections may read 0 while Session still
// reads 5.
void OutcomeEvaluator::resetCounters() {
  state_.DisconnectionCount = 0;
  state_.TimeoutCount = 0;
  view_.setCounterText(Counter::Disconnections, QString::number(state_.DisconnectionCount));
  view_.setCounterText(Counter::Timeouts, QString::number(state_.TimeoutCount));
}

void OutcomeEvaluator::echoReplied(std::int32_t Status, std::uint32_t RoundTripTime) {
  if (Status == 0) {
    judge(Outcome::NoReply, 0);
  } else {
    judge(echoToThisMachine_ ? Outcome::AnsweredByThisMachine : Outcome::Answered, RoundTripTime);
  }
}

void OutcomeEvaluator::judge(Outcome outcome, std::uint32_t RoundTripTime) {
  // Sets Connected, which the tests below read, so it has to come first.
  showOutcome(outcome, RoundTripTime);

  // A first outcome that fails leaves Connected equal to PreviousState (both 0): no event line and
  // no connectionLost. The later recovery then takes the reconnection branch, because FirstRun is
  // already 0.
  if (state_.Connected == 0 && state_.FirstRun == 1) {
    state_.FirstRun = 0;
    // The line is lost from the very first outcome: the first recovery is measured from here,
    // not from midnight.
    state_.DownTime = timeOfDay(clock_.now());
    state_.DownStampMs = clock_.monotonicMs();
  }

  state_.Today = trimmedDateText(clock_.now());
  if (state_.CountDay != state_.Today && state_.Connected == 1) {
    // The first connected outcome of a new day starts its count; the label follows at the
    // next change.
    state_.DailyCount = 0;
    state_.CountDay = trimmedDateText(clock_.now());
  }

  if (state_.Connected == state_.PreviousState) return;
  evaluateChange();
}

void OutcomeEvaluator::lookupFailed(std::uint16_t code) {
  for (OutageListener* listener : listeners_) listener->lookupFailed(code);
  // Shown as a reply from this machine: not connected, red, without a beep.
  judge(Outcome::AnsweredByThisMachine, 0);
}

void OutcomeEvaluator::targetChanged() {
  for (OutageListener* listener : listeners_) listener->targetChanged();
}

void OutcomeEvaluator::echoSending(const std::string& address) {
  // Kept for echoReplied, which is given no address; it holds until the next echo.
  echoToThisMachine_ = isThisMachine_(address);
  for (OutageListener* listener : listeners_) listener->echoSending(address);
}

void OutcomeEvaluator::showOutcome(Outcome outcome, std::uint32_t RoundTripTime) {
  showStatus(outcome, RoundTripTime);
  for (OutageListener* listener : listeners_)
    listener->echoJudged(state_.Connected == 1, state_.Connected == 1 ? RoundTripTime : 0);
}

void OutcomeEvaluator::showStatus(Outcome outcome, std::uint32_t RoundTripTime) {
  if (outcome == Outcome::Answered) {
    // However fast: a box on Ethernet answers in well under a millisecond, "0,00".
    view_.setStatusText(roundTripText(RoundTripTime));
    view_.setStatusColour(StatusColour::Connected);
    state_.Connected = 1;
  } else if (outcome == Outcome::AnsweredByThisMachine) {
    // This machine answering its own echo does not prove the line.
    view_.setStatusText(kHostUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
    state_.Connected = 0;
  } else {
    view_.setStatusText(kServerUnreachable);
    view_.setStatusColour(StatusColour::NotConnected);
    state_.Connected = 0;
    if (!state_.Muted) view_.beep();
  }
}

void OutcomeEvaluator::evaluateChange() {
  // Still 1 only when the very first outcome was connected: there is no loss to measure, so no
  // verdict and no count.
  if (state_.FirstRun != 0) {
    const platform::DateTime now = clock_.now();
    view_.appendEventLine(firstConnectionLine(now));
    state_.FirstRun = 0;
  } else if (state_.Connected == 0) {
    const platform::DateTime now = clock_.now();
    state_.DownTime = timeOfDay(now);
    state_.DownStampMs = clock_.monotonicMs();
    view_.appendEventLine(disconnectionLine(now));
    for (OutageListener* listener : listeners_) listener->connectionLost(now);
  } else {
    const platform::DateTime now = clock_.now();
    state_.OutageLengthMs = clock_.monotonicMs() - state_.DownStampMs;
    // Lost at stamp 5000 and back at 17500 gives 12500 ms: the disconnection, session and daily
    // counts grow and a record follows. Back at 12000 gives 7000 ms: only TimeoutCount grows and
    // nothing is logged.
    if (exceedsTimeoutLimit(state_.OutageLengthMs)) {
      state_.Verdict = kInternetProblem;
      ++state_.DisconnectionCount;
      ++state_.SessionCount;
      if (state_.CountDay == state_.Today) {
        ++state_.DailyCount;
      } else {
        // Reached only if the date changed between the two readings in judge; otherwise CountDay
        // already equals Today on a connected outcome.
        state_.DailyCount = 1;
        state_.CountDay = trimmedDateText(clock_.now());
      }
    } else {
      state_.Verdict = kTimeoutExceeded;
      ++state_.TimeoutCount;
    }
    view_.appendEventLine(reconnectionLine(now, state_.OutageLengthMs, state_.Verdict));
    for (OutageListener* listener : listeners_)
      listener->connectionBack(now, state_.OutageLengthMs, state_.Verdict == kInternetProblem);
  }

  view_.setCounterText(Counter::Disconnections, QString::number(state_.DisconnectionCount));
  view_.setCounterText(Counter::Timeouts, QString::number(state_.TimeoutCount));

  // A record that cannot be written is reported once, after the outage has been fully
  // accounted for; the outage is never evaluated (or counted, or reported) a second time.
  std::optional<InOutError> recordFailure;
  if (state_.Verdict == kInternetProblem && state_.Connected == 1) {
    try {
      log_.appendOutageRecord(state_.Today, state_.DownTime, state_.OutageLengthMs);
    } catch (const InOutError& error) {
      recordFailure = error;
    }
  }

  state_.Verdict.clear();
  // Has to run before the rethrow below: were PreviousState left at 0, the next connected outcome
  // would look like another recovery and count the same outage again.
  state_.PreviousState = state_.Connected;

  view_.setCounterText(Counter::Daily, QString::number(state_.DailyCount));
  view_.setCounterText(Counter::Session, QString::number(state_.SessionCount));

  if (recordFailure) throw *recordFailure;
}

}  // namespace kvz::monitor
