#include "monitor/outcome_evaluator.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "monitor/in_out_error.h"
#include "monitor/round_trip_text.h"
#include "monitor/status_texts.h"
#include "monitor/time_text.h"

namespace kvz::monitor {
namespace {

// Outages up to this many whole seconds are time-outs; longer ones are internet problems.
constexpr std::int64_t kTimeoutLimitSeconds = 10;

platform::DateTime timeOfDay(platform::DateTime moment) {
  return moment - std::floor(moment);
}

// "<date text> <time text>" of one moment.
QString stamp(platform::DateTime moment) {
  return dateText(moment) + QLatin1Char(' ') + timeText(moment);
}

}  // namespace

OutcomeEvaluator::OutcomeEvaluator(MonitorView& view, EventLogFile& log,
                                   const platform::Clock& clock)
    : view_(view), log_(log), clock_(clock) {}

void OutcomeEvaluator::setMuted(bool muted) {
  state_.Muted = muted;
}

void OutcomeEvaluator::addListener(OutageListener& listener) {
  listeners_.push_back(&listener);
}

void OutcomeEvaluator::removeListener(OutageListener& listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void OutcomeEvaluator::lookupFailed(std::uint16_t code) {
  for (OutageListener* listener : listeners_) listener->lookupFailed(code);
}

void OutcomeEvaluator::resetCounters() {
  state_.DisconnectionCount = 0;
  state_.TimeoutCount = 0;
  view_.setCounterText(Counter::Disconnections, QString::number(state_.DisconnectionCount));
  view_.setCounterText(Counter::Timeouts, QString::number(state_.TimeoutCount));
}

void OutcomeEvaluator::Ping1EchoReply(std::int32_t Status, std::uint32_t RoundTripTime) {
  showOutcome(Status, RoundTripTime);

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

void OutcomeEvaluator::showOutcome(std::int32_t Status, std::uint32_t RoundTripTime) {
  showStatus(Status, RoundTripTime);
  for (OutageListener* listener : listeners_)
    listener->echoJudged(state_.Connected == 1, state_.Connected == 1 ? RoundTripTime : 0);
}

void OutcomeEvaluator::showStatus(std::int32_t Status, std::uint32_t RoundTripTime) {
  if (Status != 0 && RoundTripTime != 0) {
    view_.setStatusText(roundTripText(RoundTripTime));
    view_.setStatusColour(StatusColour::Connected);
    state_.Connected = 1;
  } else if (Status != 0) {
    // A reply in under a millisecond (the local machine answering) does not prove the line.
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
  if (state_.FirstRun != 0) {
    const platform::DateTime now = clock_.now();
    state_.UpTime = timeOfDay(now);
    view_.appendEventLine(QStringLiteral("Etat connecté ") + stamp(now));
    state_.FirstRun = 0;
  } else if (state_.Connected == 0) {
    const platform::DateTime now = clock_.now();
    state_.DownTime = timeOfDay(now);
    state_.DownStampMs = clock_.monotonicMs();
    view_.appendEventLine(QStringLiteral("Déconnexion ") + stamp(now));
    for (OutageListener* listener : listeners_) listener->connectionLost(now);
  } else {
    const platform::DateTime now = clock_.now();
    state_.UpTime = timeOfDay(now);
    state_.OutageLengthMs = clock_.monotonicMs() - state_.DownStampMs;
    const std::int64_t seconds = state_.OutageLengthMs / 1000;
    if (seconds > kTimeoutLimitSeconds) {
      state_.Verdict = kInternetProblem;
      ++state_.DisconnectionCount;
      ++state_.SessionCount;
      if (state_.CountDay == state_.Today) {
        ++state_.DailyCount;
      } else {
        state_.DailyCount = 1;
        state_.CountDay = trimmedDateText(clock_.now());
      }
    } else {
      state_.Verdict = kTimeoutExceeded;
      ++state_.TimeoutCount;
    }
    view_.appendEventLine(QStringLiteral("Reconnexion ") + stamp(now) + QStringLiteral(" (") +
                          durationText(state_.OutageLengthMs) + QStringLiteral(") ") +
                          state_.Verdict);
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
  state_.PreviousState = state_.Connected;

  view_.setCounterText(Counter::Daily, QString::number(state_.DailyCount));
  view_.setCounterText(Counter::Session, QString::number(state_.SessionCount));

  if (recordFailure) throw *recordFailure;
}

}  // namespace kvz::monitor
