#pragma once

namespace kvz::monitor {

// What the probe cycle tells of each echo besides its evaluation, for whatever counts echoes
// (the metrics): the request leaving, the reply with its round trip, and the end of each step of
// the cycle (a tick, a lookup's answer, an echo's outcome), once whatever the step wrote to
// kvz.log is there, or once it has ended with an error. None may throw; every default does
// nothing, so an observer overrides only what it needs.
class EchoObserver {
 public:
  virtual ~EchoObserver() = default;

  // An echo request was handed to the ICMP service.
  virtual void echoSent() {}
  // An echo came back (a 0 ms reply included), before its outcome is evaluated: the round trip
  // to the microsecond where the ICMP service measures it, in whole milliseconds otherwise.
  virtual void echoAnswered(double /*roundTripSeconds*/) {}
  // A step of the cycle is over.
  virtual void stepEnded() {}
};

}  // namespace kvz::monitor
