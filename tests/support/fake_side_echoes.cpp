#include "tests/support/fake_side_echoes.h"

#include <utility>

namespace kvz::testing {

std::optional<probe::SideEchoes::RoundOutcome> FakeSideEchoes::startRound(
    const std::string& routeTo, const std::string& lastAddress) {
  std::optional<RoundOutcome> finished = std::exchange(inProgress_, std::nullopt);
  rounds.push_back(Round{routeTo, lastAddress});
  RoundOutcome round;
  round.gateway = gateway_;
  round.gatewayRoundTripMs = gatewayRoundTripMs_;
  // Nothing is sent to a last address the round was not given.
  round.lastAddress = lastAddress.empty() ? Outcome::NotSent : lastAddress_;
  inProgress_ = round;
  return finished;
}

std::optional<probe::SideEchoes::RoundOutcome> FakeSideEchoes::finishRound() {
  ++finishes;
  return std::exchange(inProgress_, std::nullopt);
}

}  // namespace kvz::testing
