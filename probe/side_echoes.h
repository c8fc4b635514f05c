#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/home_link.h"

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
  // The kernel's route the round's echoes went by, as read when the round started.
  enum class Route {
    Unknown,         // the routing table could not be read
    None,            // no route, or an unreachable one
    WithoutGateway,  // straight onto a link: a default route to a device (PPP, a tunnel), or
                     // a destination on the local link; no box to echo
    ThroughGateway,
  };
  struct RoundOutcome {
    Outcome gateway = Outcome::NotSent;
    std::uint32_t gatewayRoundTripMs = 0;
    Outcome lastAddress = Outcome::NotSent;
    Route route = Route::Unknown;
    // This side of the route when the round started (not read without a route).
    platform::HomeLinkFacts homeLink;
  };

  virtual ~SideEchoes() = default;

  // Starts a round: an echo to the gateway of the kernel's route to routeTo (dotted IPv4; the
  // default route when empty), and one to lastAddress when given. Returns the outcomes of the
  // earlier rounds decided by now, oldest first, each round once: a round is decided when every
  // echo it sent is answered, or when it has waited kRoundWaitMs (an echo not answered by then
  // is Lost). Rounds are decided in the order they started. A round is not decided merely
  // because the next one starts: two probes can follow each other within milliseconds (a
  // lookup judged failed at a tick, then the tick's own probe), and the first one's echoes
  // must still have their time.
  virtual std::vector<RoundOutcome> startRound(const std::string& routeTo,
                                               const std::string& lastAddress) = 0;
  // Decides every round still open, as they stand (the monitor stops): oldest first.
  virtual std::vector<RoundOutcome> finishRounds() = 0;

  // How long a round waits for its replies before its silent echoes are Lost: a reply the kernel
  // stamped later counts for nothing, even when it is read before the round is decided. Shorter
  // than the target's echo's second, so the box is never heard in the last moments of a second
  // whose target echo, sent beside it and answered a few ms after it, has already timed out
  // (both echoes held on the way out while the link had no carrier, then sent together).
  static constexpr int kRoundWaitMs = 900;
};

}  // namespace kvz::probe
