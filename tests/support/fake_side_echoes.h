#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "probe/side_echoes.h"

namespace kvz::testing {

// Echoes beside the target's, scripted: each round started gets the outcome set at that
// moment (the box answering, silent, or absent from the route) and gives it back when the next
// round starts, or later while rounds are held undecided (replies still awaited), or when the
// rounds are finished. Remembers what each round was asked to do.
class FakeSideEchoes final : public probe::SideEchoes {
 public:
  using Outcome = probe::SideEchoes::Outcome;

  // What the rounds started from now on bring: the box's echo (with its round trip when
  // answered) and, for a round that sends one, the echo to the last address.
  void setGateway(Outcome outcome, std::uint32_t roundTripMs = 2) {
    gateway_ = outcome;
    gatewayRoundTripMs_ = outcome == Outcome::Answered ? roundTripMs : 0;
  }
  void setLastAddress(Outcome outcome) { lastAddress_ = outcome; }
  // The route and this side of it that the rounds started from now on report. Until set, a
  // box answering or silent goes with a route through it on a working link, a box never sent
  // an echo with no route at all.
  void setHomeSide(Route route, const platform::HomeLinkFacts& homeLink) {
    homeSide_ = std::pair{route, homeLink};
  }

  // While held, startRound decides no round (their replies are still awaited).
  void holdRounds(bool hold) { hold_ = hold; }

  std::vector<RoundOutcome> startRound(const std::string& routeTo,
                                       const std::string& lastAddress) override;
  std::vector<RoundOutcome> finishRounds() override;

  struct Round {
    std::string routeTo;
    std::string lastAddress;
  };
  std::vector<Round> rounds;  // every round started, in order
  int finishes = 0;           // finishRounds calls

 private:
  Outcome gateway_ = Outcome::Answered;
  std::uint32_t gatewayRoundTripMs_ = 2;
  Outcome lastAddress_ = Outcome::Answered;
  std::optional<std::pair<Route, platform::HomeLinkFacts>> homeSide_;
  bool hold_ = false;
  std::vector<RoundOutcome> open_;  // oldest first
};

}  // namespace kvz::testing
