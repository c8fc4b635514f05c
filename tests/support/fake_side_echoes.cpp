/*
 * Builds each round's outcome from the current script when the round starts and keeps it in open_
 * until a later call hands it over, so changing the script never alters rounds already started.
 */
#include "tests/support/fake_side_echoes.h"

#include <tuple>
#include <utility>

namespace kvz::testing {

std::vector<probe::SideEchoes::RoundOutcome> FakeSideEchoes::startRound(
    const std::string& routeTo, const std::string& lastAddress) {
  std::vector<RoundOutcome> decided;
  // Taken before the new round is added, so no round is decided by its own start. After a hold,
  // the next start returns the whole backlog, oldest first.
  if (!hold_) decided = std::exchange(open_, {});
  rounds.push_back(Round{routeTo, lastAddress});
  RoundOutcome round;
  round.gateway = gateway_;
  round.gatewayRoundTripMs = gatewayRoundTripMs_;
  // Nothing is sent to a last address the round was not given.
  round.lastAddress = lastAddress.empty() ? Outcome::NotSent : lastAddress_;
  if (homeSide_) {
    std::tie(round.route, round.homeLink) = *homeSide_;
  } else if (gateway_ == Outcome::NotSent) {
    round.route = Route::None;
  } else {
    round.route = Route::ThroughGateway;
    round.homeLink = platform::HomeLinkFacts{true, true, true, true, false};
  }
  open_.push_back(round);
  return decided;
}

std::vector<probe::SideEchoes::RoundOutcome> FakeSideEchoes::finishRounds() {
  ++finishes;
  return std::exchange(open_, {});
}

}  // namespace kvz::testing
