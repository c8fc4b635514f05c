#pragma once

#include <cstdint>
#include <optional>

#include "evidence/cause_tally.h"

namespace kvz::evidence {

// Moments are wall-clock UTC milliseconds since 1970-01-01 (what the database stores); the
// report shows them in the reader's time zone.
using UnixMs = std::int64_t;

// What became of one echo sent beside the target's (to the box, or to the target's last
// address while its name does not resolve).
enum class SideEchoOutcome {
  NotSent,  // no route, or the route has no gateway (the target is on the local link)
  Answered,
  Lost,
};

// What the kernel said of this side of the line when a probe's echoes left: the route they
// went by, the state of its link and of its next hop. What a box cannot filter, unlike echoes.
struct HomeSide {
  enum class Route {
    Unknown,         // the routing table could not be read
    None,            // no route at all: this machine cannot reach past its own links
    WithoutGateway,  // straight onto a link (PPP, a tunnel, a host on the local link): no box
    ThroughGateway,
  };
  Route route = Route::Unknown;
  bool linkRead = false;  // the link's facts below were read (never without a route)
  bool linkUp = false;    // administratively up, and with carrier
  bool hasIpv4Address = false;
  bool nextHopUnresolved = false;  // the gateway (or the destination) fails address resolution
  // On a route without a gateway: the destination is a neighbour on the local link (the box
  // itself, a NAS), part of the home network.
  bool destinationOnLocalLink = false;
};

// One probe of the line, complete: the target's lookup and echo, and the echoes beside it.
struct ProbeObservation {
  UnixMs sentAt = 0;          // the target's echo left (or its lookup failed) at this moment
  bool lookupFailed = false;  // no address: the name did not resolve, no echo to the target
  bool answered = false;      // judged connected (a reply with a measurable round trip)
  // To the microsecond where the echo service measures it (a box on Ethernet: 0.3), whole
  // milliseconds otherwise.
  double roundTripMs = 0;
  SideEchoOutcome gateway = SideEchoOutcome::NotSent;
  std::uint32_t gatewayRoundTripMs = 0;
  // Only while the lookup fails: the echo to the last address the name had.
  SideEchoOutcome lastAddress = SideEchoOutcome::NotSent;
  HomeSide home;
};

// Why one unanswered second of an outage went unanswered, or why that cannot be told.
enum class SecondCause {
  LocalNetwork,  // this side is proven down: no route, no carrier, no address, the box
                 // unresolved on the link, or silent although it answers while the line works
  Provider,      // the box answered, the internet did not
  NameService,   // the lookup failed while the last address still answered
  UndeterminedBoxSilent,       // the box was silent, as it is while the line works too
  UndeterminedWithoutGateway,  // a route without a gateway, its link up: no box to ask
};

// One minute of probes, aggregated. Round-trip figures cover answered echoes only and are
// absent when none was answered.
struct MinuteRecord {
  UnixMs minuteStart = 0;  // a whole UTC minute
  int echoesSent = 0;      // probes of the target (a failed lookup counts as a lost probe)
  int echoesLost = 0;
  std::optional<double> roundTripMinMs;
  std::optional<double> roundTripMedianMs;
  std::optional<double> roundTripP95Ms;
  std::optional<double> roundTripMaxMs;
  std::optional<double> jitterMs;  // mean absolute difference of consecutive round trips
  int gatewaySent = 0;
  int gatewayLost = 0;
  int lookupFailures = 0;
};

enum class OutageKind {
  Outage,         // over 10 seconds from detection to detection: the one kvz.log records
  TimeOut,        // 10 seconds or less: counted, never recorded in kvz.log
  OngoingAtStop,  // the program stopped (signal, shutdown, power cut) during the outage
};

// One outage or time-out. The detection moments are those of the event list ("Déconnexion",
// "Reconnexion"); the probes bound the real cut: it began after lastAnsweredSentAt and by
// firstUnansweredSentAt, and ended after lastUnansweredSentAt and by firstAnsweredSentAt.
struct OutageRecord {
  std::int64_t id = 0;  // the database's; 0 before it is stored
  OutageKind kind = OutageKind::Outage;
  UnixMs detectedDownAt = 0;
  std::optional<UnixMs> detectedUpAt;  // none for OngoingAtStop
  std::int64_t detectedLengthMs = 0;   // as kvz.log measures it; the known length when ongoing
  std::optional<UnixMs> lastAnsweredSentAt;  // none when the session began with the line down
  UnixMs firstUnansweredSentAt = 0;
  UnixMs lastUnansweredSentAt = 0;
  std::optional<UnixMs> firstAnsweredSentAt;  // none for OngoingAtStop
  // Unanswered probes of the outage, by cause (those given none are not counted).
  CauseTally unansweredSeconds;
  // Some unanswered probe went by a route without a gateway and was given no cause: the text
  // of an outage left without one says so rather than blaming a silent box.
  bool routeWithoutGateway = false;
};

// A run of the monitor, from its start to its stop (none after a power cut or a crash).
struct SessionRecord {
  std::int64_t id = 0;
  UnixMs startedAt = 0;
  std::optional<UnixMs> stoppedAt;
  // The end of the latest minute written, or a later outage event: a bound on an unclean end.
  std::optional<UnixMs> lastSeenAt;
};

}  // namespace kvz::evidence
