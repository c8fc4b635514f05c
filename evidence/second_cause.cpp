#include "evidence/second_cause.h"

namespace kvz::evidence {
namespace {

// This side of the line proven down by what the kernel says, which no box can filter.
bool homeSideDown(const HomeSide& home) {
  if (home.route == HomeSide::Route::None) return true;
  return home.linkRead && (!home.linkUp || !home.hasIpv4Address || home.nextHopUnresolved);
}

}  // namespace

SecondCause causeOfUnansweredSecond(const ProbeObservation& probe, bool boxIgnoresEchoes) {
  // An answer is the strongest proof: what answered works.
  if (probe.lookupFailed && probe.lastAddress == SideEchoOutcome::Answered) {
    // The address still answered: only the name service failed.
    return SecondCause::NameService;
  }
  if (probe.lookupFailed && probe.lastAddress == SideEchoOutcome::NotSent &&
      probe.gateway == SideEchoOutcome::Answered) {
    // No address was ever known to echo, and the box answers: nothing says the provider's
    // line is down, the name is what fails.
    return SecondCause::NameService;
  }
  if (probe.gateway == SideEchoOutcome::Answered) return SecondCause::Provider;

  if (homeSideDown(probe.home)) return SecondCause::LocalNetwork;
  if (probe.home.route == HomeSide::Route::WithoutGateway && probe.home.destinationOnLocalLink) {
    // The target is itself on the local link (the box, a NAS): what does not answer there is
    // the home network.
    return SecondCause::LocalNetwork;
  }
  if (probe.home.route == HomeSide::Route::WithoutGateway) {
    // A default route straight to a device (PPPoE, a VPN): no box to echo, and the link up
    // says nothing of where past it the line is cut (the modem, the provider, the VPN's far
    // end).
    return SecondCause::UndeterminedWithoutGateway;
  }
  if (probe.gateway == SideEchoOutcome::Lost && !boxIgnoresEchoes) {
    // The box silent although it answers while the line works: the fault is on this side.
    return SecondCause::LocalNetwork;
  }
  // The box silent as it is while the line works, or no echo could be sent to it at all
  // (no right to send echoes, a firewall, the table unreadable): nothing proves this side.
  return SecondCause::UndeterminedBoxSilent;
}

}  // namespace kvz::evidence
