#include "evidence/evidence_collector.h"

#include <optional>
#include <utility>

#include "platform/icmp_service.h"

namespace kvz::evidence {
namespace {

SideEchoOutcome sideOutcome(probe::SideEchoes::Outcome outcome) {
  switch (outcome) {
    case probe::SideEchoes::Outcome::Answered:
      return SideEchoOutcome::Answered;
    case probe::SideEchoes::Outcome::Lost:
      return SideEchoOutcome::Lost;
    case probe::SideEchoes::Outcome::NotSent:
      break;
  }
  return SideEchoOutcome::NotSent;
}

HomeSide homeSideOf(const probe::SideEchoes::RoundOutcome& round) {
  HomeSide home;
  switch (round.route) {
    case probe::SideEchoes::Route::Unknown:
      home.route = HomeSide::Route::Unknown;
      break;
    case probe::SideEchoes::Route::None:
      home.route = HomeSide::Route::None;
      break;
    case probe::SideEchoes::Route::WithoutGateway:
      home.route = HomeSide::Route::WithoutGateway;
      break;
    case probe::SideEchoes::Route::ThroughGateway:
      home.route = HomeSide::Route::ThroughGateway;
      break;
  }
  home.linkRead = round.homeLink.read;
  home.linkUp = round.homeLink.administrativelyUp && round.homeLink.carrier;
  home.hasIpv4Address = round.homeLink.hasIpv4Address;
  home.nextHopUnresolved = round.homeLink.nextHopUnresolved;
  home.destinationOnLocalLink =
      round.route == probe::SideEchoes::Route::WithoutGateway && round.homeLink.nextHopInLinkSubnet;
  return home;
}

// The reply's round trip to the microsecond, as the real echo service read it, when the whole
// milliseconds judged are that very reply's; the whole milliseconds otherwise (another
// service, or no echo behind the outcome).
double preciseRoundTripMs(std::uint32_t wholeMs) {
  const std::optional<std::int64_t> ns = platform::lastEchoRoundTripNs();
  if (ns && *ns >= 0 && *ns / 1'000'000 == std::int64_t(wholeMs)) return double(*ns) / 1e6;
  return wholeMs;
}

}  // namespace

EvidenceCollector::EvidenceCollector(EvidenceSink& sink, probe::SideEchoes& sideEchoes,
                                     WallClock wallClock)
    : recorder_(sink), sideEchoes_(sideEchoes), wallClock_(std::move(wallClock)) {}

void EvidenceCollector::start() {
  recorder_.start(wallClock_());
}

void EvidenceCollector::stop() {
  if (!recorder_.running()) return;
  completePending(sideEchoes_.finishRounds());
  recorder_.stop(wallClock_());
}

void EvidenceCollector::echoSending(const std::string& address) {
  lastAddress_ = address;
  // Only the box: the address itself is what the target's echo tries.
  beginProbe(address, std::string(), false);
}

void EvidenceCollector::targetChanged() {
  // The previous target's address answering says nothing of the new name's name service: a
  // mistyped name must not read as a failing DNS.
  lastAddress_.clear();
}

void EvidenceCollector::lookupFailed(std::uint16_t /*code*/) {
  // No address this time: the route and the echo beside go to the last one the name had, whose
  // answer tells a failing name service from a line that is down. Before any address, the box
  // of the default route only.
  beginProbe(lastAddress_, lastAddress_, true);
}

void EvidenceCollector::beginProbe(const std::string& routeTo, const std::string& lastAddress,
                                   bool lookupFailed) {
  if (!recorder_.running()) return;
  completePending(sideEchoes_.startRound(routeTo, lastAddress));
  PendingProbe probe;
  probe.observation.sentAt = wallClock_();
  probe.observation.lookupFailed = lookupFailed;
  pending_.push_back(std::move(probe));
}

void EvidenceCollector::completePending(
    const std::vector<probe::SideEchoes::RoundOutcome>& rounds) {
  for (const probe::SideEchoes::RoundOutcome& round : rounds) {
    if (pending_.empty()) return;
    PendingProbe probe = std::move(pending_.front());
    pending_.pop_front();
    // A probe never judged (its echo ended in an error) is no observation of the line.
    if (!probe.judged) continue;
    probe.observation.gateway = sideOutcome(round.gateway);
    probe.observation.gatewayRoundTripMs = round.gatewayRoundTripMs;
    probe.observation.home = homeSideOf(round);
    if (probe.observation.lookupFailed)
      probe.observation.lastAddress = sideOutcome(round.lastAddress);
    recorder_.probeObserved(probe.observation);
    for (const Detection& detection : probe.detections) {
      if (detection.lost) {
        recorder_.lineLost(detection.at);
      } else {
        recorder_.lineBack(detection.at, detection.lengthMs, detection.overTimeoutLimit);
      }
    }
  }
}

void EvidenceCollector::echoJudged(bool connected, std::uint32_t roundTripMs) {
  if (pending_.empty() || pending_.back().judged) return;
  PendingProbe& probe = pending_.back();
  probe.judged = true;
  probe.observation.answered = connected;
  probe.observation.roundTripMs = connected ? preciseRoundTripMs(roundTripMs) : 0;
  if (!judgedAny_) {
    judgedAny_ = true;
    // The evaluator takes a session whose first outcome is a failure as an outage from that
    // outcome, without a "Déconnexion" line: its first recovery is measured from there.
    if (!connected) probe.detections.push_back(Detection{true, wallClock_(), 0, false});
  }
}

void EvidenceCollector::connectionLost(platform::DateTime /*at*/) {
  // The listener's moment is local time of day; the evidence keeps UTC, read at the same call.
  detect(Detection{true, wallClock_(), 0, false});
}

void EvidenceCollector::connectionBack(platform::DateTime /*at*/, std::int64_t outageMs,
                                       bool internetProblem) {
  detect(Detection{false, wallClock_(), outageMs, internetProblem});
}

void EvidenceCollector::detect(const Detection& detection) {
  if (!pending_.empty()) {
    pending_.back().detections.push_back(detection);
  } else if (detection.lost) {
    recorder_.lineLost(detection.at);
  } else {
    recorder_.lineBack(detection.at, detection.lengthMs, detection.overTimeoutLimit);
  }
}

}  // namespace kvz::evidence
