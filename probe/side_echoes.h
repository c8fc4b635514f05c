#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvz::probe {

// Echoes sent beside the target's and never waited for, so they add nothing to the tick: one to
// the default gateway of the route to the target (the box), and, while the target's name does
// not resolve, one to the last address it had. Replies are collected as they arrive (a socket
// notifier) and judged when the round is finished.
class SideEchoes {
 public:
  enum class Outcome {
    // No route, a route without a gateway (the target is on the local link), or no way to send
    // it at all (no such address, the link down, no right to send echoes).
    NotSent,
    Answered,
    // Sent and not answered by the end of the round, or refused on the way out because the
    // neighbour it goes through does not answer on the link.
    Lost,
  };
  struct RoundOutcome {
    Outcome gateway = Outcome::NotSent;
    std::uint32_t gatewayRoundTripMs = 0;
    Outcome lastAddress = Outcome::NotSent;
  };

  virtual ~SideEchoes() = default;

  // Finishes the round in progress (if any) and starts a new one: an echo to the gateway of the
  // kernel's route to routeTo (dotted IPv4; the default route when empty), and one to
  // lastAddress when given. Returns the outcome of the round just finished: an echo whose reply
  // has not come in by now is Lost.
  virtual std::optional<RoundOutcome> startRound(const std::string& routeTo,
                                                 const std::string& lastAddress) = 0;
  // Finishes the round in progress without starting another (the monitor stops).
  virtual std::optional<RoundOutcome> finishRound() = 0;
};

}  // namespace kvz::probe
