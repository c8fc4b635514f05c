#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace kvz::monitor {

// What the evaluation found, as facts rather than window texts, for whatever watches the line
// besides the window (desktop notifications, metrics). Each call comes right after the event
// line or status it matches; none may throw. Every default does nothing, so a listener
// overrides only what it needs.
class OutageListener {
 public:
  virtual ~OutageListener() = default;

  // The user chose another target: what was known of the previous one's address no longer holds.
  virtual void targetChanged() {}
  // The target's echo is about to leave for this address (dotted IPv4), its lookup done.
  virtual void echoSending(const std::string& /*address*/) {}
  // Every outcome: connected or not, and the round trip in whole milliseconds (0 without one).
  virtual void echoJudged(bool /*connected*/, std::uint32_t /*roundTripMs*/) {}
  // The line was found lost ("Déconnexion"), at this wall-clock moment.
  virtual void connectionLost(platform::DateTime /*at*/) {}
  // The line is back ("Reconnexion"), after outageMs; internetProblem is the over-10-seconds
  // verdict, counted and recorded in kvz.log, otherwise a time-out.
  virtual void connectionBack(platform::DateTime /*at*/, std::int64_t /*outageMs*/,
                              bool /*internetProblem*/) {}
  // A lookup of the target answered with this non-zero error code (the resolver's number, as
  // shown after the status text); the echo that follows goes to an empty address.
  virtual void lookupFailed(std::uint16_t /*code*/) {}
};

}  // namespace kvz::monitor
