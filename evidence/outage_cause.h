#pragma once

#include <string>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

enum class OutageCause {
  Unknown,       // no unanswered probe was judged (an outage cut short by a stop)
  LocalNetwork,  // "réseau local"
  Provider,      // "fournisseur"
  NameService,   // "DNS"
  Mixed,         // "mixte", with the shares
};

// The cause of an outage from its unanswered seconds: the one cause they all share, or Mixed.
OutageCause causeOf(const OutageRecord& outage);

// The cause as the report and the event list say it: "réseau local", "fournisseur", "DNS",
// "mixte (fournisseur 67 %, réseau local 33 %)" (largest share first, whole per cents), or
// "inconnue". UTF-8.
std::string causeText(const OutageRecord& outage);

// The name of a single cause ("réseau local", "fournisseur", "DNS", "mixte", "inconnue").
std::string causeName(OutageCause cause);

}  // namespace kvz::evidence
