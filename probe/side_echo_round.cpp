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
    candidate->state = Slot::State::Answered;
    candidate->roundTripMs = platform::echoRoundTripMs(candidate->sentAt, reply.receivedRealtimeNs,
                                                       reply.readMonotonicNs);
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
  return outcome;
}

}  // namespace kvz::probe
