#pragma once

#include <cstdint>

#include "platform/echo_round_trip.h"
#include "platform/icmp_echo_socket.h"
#include "probe/side_echoes.h"

namespace kvz::probe {

// One round of echoes beside the target's: what was sent to whom with which sequence, and which
// replies came back. A reply counts only from the address its echo went to and with that echo's
// sequence, so a late reply to an earlier round, or one from elsewhere, counts for nothing; nor
// does a reply the kernel stamped more than SideEchoes::kRoundWaitMs after its echo left.
class SideEchoRound {
 public:
  enum class Echo { Gateway, LastAddress };

  // The echo left: it is pending until its reply comes.
  void sent(Echo echo, std::uint32_t destination, std::uint16_t sequence,
            platform::SendMoment sentAt);
  // The echo could not leave: not sent at all (no way there), or lost on the way out (the
  // neighbour does not answer on the link).
  void notSent(Echo echo);
  void lostOnTheWayOut(Echo echo);

  // A reply read from the socket; true when it answers an echo of this round still pending
  // (the echo is then Answered, or Lost when the reply came after the round's wait).
  bool replyCame(const platform::ReceivedEchoReply& reply);

  // The route the round goes by and this side of it, given back with the outcome.
  void routeRead(SideEchoes::Route route, const platform::HomeLinkFacts& homeLink) {
    route_ = route;
    homeLink_ = homeLink;
  }

  // No echo of the round is waiting for its reply any more.
  bool answered() const;
  // The round as it stands: every echo still pending is Lost.
  SideEchoes::RoundOutcome judged() const;

 private:
  struct Slot {
    enum class State { NotSent, Pending, Answered, Lost };
    State state = State::NotSent;
    std::uint32_t destination = 0;
    std::uint16_t sequence = 0;
    platform::SendMoment sentAt;
    std::uint32_t roundTripMs = 0;
  };
  static SideEchoes::Outcome outcomeOf(const Slot& slot);
  Slot& slot(Echo echo) { return echo == Echo::Gateway ? gateway_ : lastAddress_; }

  Slot gateway_;
  Slot lastAddress_;
  SideEchoes::Route route_ = SideEchoes::Route::Unknown;
  platform::HomeLinkFacts homeLink_;
};

}  // namespace kvz::probe
