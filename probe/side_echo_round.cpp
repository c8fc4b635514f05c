#include "probe/side_echo_round.h"

namespace kvz::probe {

void SideEchoRound::sent(Echo echo, std::uint32_t destination, std::uint16_t sequence,
                         platform::SendMoment sentAt) {
  Slot& target = slot(echo);
  target = Slot{};
  target.state = Slot::State::Pending;
  target.destination = destination;
  target.sequence = sequence;
  target.sentAt = sentAt;
}

void SideEchoRound::notSent(Echo echo) {
  slot(echo) = Slot{};
}

void SideEchoRound::lostOnTheWayOut(Echo echo) {
  slot(echo) = Slot{};
  slot(echo).state = Slot::State::Lost;
}

bool SideEchoRound::replyCame(const platform::ReceivedEchoReply& reply) {
  for (Slot* candidate : {&gateway_, &lastAddress_}) {
    if (candidate->state != Slot::State::Pending || candidate->destination != reply.source ||
        candidate->sequence != reply.sequence)
      continue;
    const std::int64_t roundTripNs = platform::echoRoundTripNs(
        candidate->sentAt, reply.receivedRealtimeNs, reply.readMonotonicNs);
    // An answer stamped after the round's wait is as good as none, however long the round
    // stays open before it is decided. Such a late answer is typically an echo the kernel held
    // while it resolved the neighbour's address on a link without carrier and sent once the
    // link came back: the target's echo of that second, held with it, had timed out by then.
    if (roundTripNs > std::int64_t(SideEchoes::kRoundWaitMs) * 1'000'000) {
      candidate->state = Slot::State::Lost;
      return true;
    }
    candidate->state = Slot::State::Answered;
    candidate->roundTripMs = std::uint32_t(roundTripNs / 1'000'000);
    return true;
  }
  return false;
}

SideEchoes::Outcome SideEchoRound::outcomeOf(const Slot& slot) {
  switch (slot.state) {
    case Slot::State::NotSent:
      return SideEchoes::Outcome::NotSent;
    case Slot::State::Answered:
      return SideEchoes::Outcome::Answered;
    case Slot::State::Pending:
    case Slot::State::Lost:
      break;
  }
  return SideEchoes::Outcome::Lost;
}

bool SideEchoRound::answered() const {
  return gateway_.state != Slot::State::Pending && lastAddress_.state != Slot::State::Pending;
}

SideEchoes::RoundOutcome SideEchoRound::judged() const {
  SideEchoes::RoundOutcome outcome;
  outcome.gateway = outcomeOf(gateway_);
  if (outcome.gateway == SideEchoes::Outcome::Answered)
    outcome.gatewayRoundTripMs = gateway_.roundTripMs;
  outcome.lastAddress = outcomeOf(lastAddress_);
  outcome.route = route_;
  outcome.homeLink = homeLink_;
  return outcome;
}

}  // namespace kvz::probe
