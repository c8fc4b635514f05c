#pragma once

#include <string>
#include <string_view>

#include "evidence/cause_tally.h"
#include "evidence/evidence_records.h"

namespace kvz::evidence {

// The cause of an outage from its unanswered seconds: the one cause they all share, or Mixed.
OutageCause causeOf(const OutageRecord& outage);

// The cause of an outage whose unanswered probes were all left without a cause because the box
// does not answer echoes.
inline constexpr std::string_view kUndeterminedBoxSilent =
    "indéterminée : la box ne répond pas aux échos";

// The cause of an outage whose unanswered probes went by a route without a gateway (PPPoE, a
// VPN) while its link was up, and were given no cause: there was no box to ask.
inline constexpr std::string_view kUndeterminedWithoutGateway =
    "indéterminée : route sans passerelle, pas de box à interroger";

// The cause as the report and the event list say it: "réseau local", "fournisseur", "DNS",
// "mixte (fournisseur 67 %, réseau local 33 %)" (largest share first, whole per cents),
// kUndeterminedBoxSilent, kUndeterminedWithoutGateway, or "inconnue". UTF-8.
std::string causeText(const OutageRecord& outage);

// The name of a single cause ("réseau local", "fournisseur", "DNS", "mixte", "inconnue").
std::string causeName(OutageCause cause);

}  // namespace kvz::evidence
