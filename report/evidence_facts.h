#pragma once

#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_records.h"
#include "report/period_evidence.h"
#include "report/report_evidence.h"

namespace kvz::report {

// The French sentences and cells the database adds to a report, shared by the terminal
// summary, the PDF and the JSON so all say the same.

// Who is responsible, in one sentence with the count of every cause. A side is named only when
// its cause accounts for two thirds of the outages whose cause is known (mixed causes are known
// and blame no single side), and those are at least half of the outages the database holds:
// "47 coupures sur 50 de cause connue avec la box joignable : panne côté fournisseur
// (fournisseur 47, réseau local 2, DNS 0, mixte 1, inconnue 0, absentes de la base 1)".
// Otherwise it says the causes are shared, or too little known, with the same counts.
std::string responsibilityText(const CauseCounts& causes);
// The single cause the sentence names; nothing when it names none.
std::optional<evidence::OutageCause> responsibleCause(const CauseCounts& causes);
// "fournisseur 47, réseau local 2, DNS 0, mixte 1, inconnue 0, absentes de la base 1".
std::string causeCountsText(const CauseCounts& causes);

// The lines below the totals: the database read, the sentence, the causes, the short cuts and
// the outages the log has no line for.
std::vector<std::string> evidenceLines(const ReportEvidence& evidence);

// What the probes tell of the real cut: it lasted at least the time between the first and the
// last unanswered echo, and at most the time between the answered echoes around them.
struct RealCut {
  std::int64_t atLeastSeconds = 0;
  std::optional<std::int64_t> atMostSeconds;  // none when no answered echo came before or after
};
RealCut realCutOf(const evidence::OutageRecord& outage);
// "de 14 à 16 s", or "au moins 14 s".
std::string realCutText(const evidence::OutageRecord& outage);

// The cause cell of an outage: causeText, or empty when the database has no record of it.
std::string causeCell(const evidence::OutageRecord* record);

// The columns the table per day gains: time-outs, round trips and loss.
std::vector<std::string> dayEvidenceHeadings();
std::vector<std::string> dayEvidenceCells(const DayEvidence* day);

}  // namespace kvz::report
