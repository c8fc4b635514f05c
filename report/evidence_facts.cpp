/*
 * Words the database's evidence about the outages in French, as report lines and table cells. The
 * cause counts pass through a chain of checks, from no outage at all to one clearly dominant
 * cause, and the first that applies gives the sentence on who is responsible. Separate helpers
 * bound the real length of a cut and fill the cause and per-day cells. No state is kept between
 * calls.
 */
#include "report/evidence_facts.h"

#include <algorithm>
#include <array>

#include "report/locale_text.h"

namespace kvz::report {

namespace {

// Applies to each list of records on its own, not to the report as a whole.
constexpr std::size_t kMaxListedRecords = 20;

// A side is blamed only when it holds two thirds of the outages whose cause is known: a bare
// majority (26 against 25) is no proof against either side.
constexpr std::int64_t kClearMajority = 2;
constexpr std::int64_t kClearMajorityOver = 3;

// Each single cause, what the probes saw during the outages it explains, and the side of the
// line it puts the fault on.
struct Responsibility {
  evidence::OutageCause cause;
  const char* probesSaw;
  const char* side;
};
// The order here is also the order of the counts in causeCountsText. Mixed and Unknown have no
// row, since they put the fault on no side; that function adds them by hand.
constexpr std::array<Responsibility, 3> kResponsibilities = {{
    {evidence::OutageCause::Provider, "avec la box joignable", "panne côté fournisseur"},
    {evidence::OutageCause::LocalNetwork, "sans réponse de la box", "panne côté réseau local"},
    {evidence::OutageCause::NameService, "avec la cible joignable mais son nom introuvable",
     "panne côté DNS"},
}};

std::string at(Moment moment) {
  return dayText(dayOf(moment)) + " à " + timeOfDayText(wallClockSecond(moment));
}

// The length is cut to whole seconds. For an outage still going on when the recording stopped it
// is only a lower bound, hence the "au moins".
std::string recordLine(const evidence::OutageRecord& outage, bool lengthKnownOnlyInPart) {
  return "  - le " + at(secondOf(outage.detectedDownAt)) + ", " +
         (lengthKnownOnlyInPart ? "au moins " : "") + durationText(outage.detectedLengthMs / 1000) +
         ", cause : " + evidence::causeText(outage);
}

// An empty list adds nothing, not even its title. The title gives the full count: 25 records make
// a title with 25, 20 record lines and "et 5 autres".
void appendRecordList(std::vector<std::string>& lines, const std::string& title,
                      const std::vector<const evidence::OutageRecord*>& records, bool ongoing) {
  if (records.empty()) return;
  lines.push_back(title + " : " + std::to_string(records.size()));
  for (std::size_t i = 0; i < records.size() && i < kMaxListedRecords; ++i) {
    lines.push_back(recordLine(*records[i], ongoing));
  }
  if (records.size() > kMaxListedRecords) {
    lines.push_back("  et " + std::to_string(records.size() - kMaxListedRecords) + " autres");
  }
}

}  // namespace

// Gives nothing both when too few causes are known and when no cause dominates; a caller that must
// tell the two apart has to check the first case itself. Exactly half known is enough: 5 of 10
// passes, 4 of 10 does not.
std::optional<evidence::OutageCause> responsibleCause(const CauseCounts& causes) {
  // Too little is known when most of the outages the database holds have no cause.
  if (causes.byCause.known() * 2 < causes.matched()) return std::nullopt;
  return causes.byCause.dominantCause(kClearMajority, kClearMajorityOver);
}

std::string causeCountsText(const CauseCounts& causes) {
  std::string text;
  for (const Responsibility& responsibility : kResponsibilities) {
    text += evidence::causeName(responsibility.cause) + " " +
            std::to_string(causes.byCause.of(responsibility.cause)) + ", ";
  }
  // Outages that the log has but the database does not are counted apart from those the database
  // holds with an unknown cause.
  return text + "mixte " + std::to_string(causes.byCause.of(evidence::OutageCause::Mixed)) +
         ", inconnue " + std::to_string(causes.byCause.of(evidence::OutageCause::Unknown)) +
         ", absentes de la base " + std::to_string(causes.outages - causes.matched());
}

std::string responsibilityText(const CauseCounts& causes) {
  if (causes.outages == 0) return "Aucune coupure sur la période : aucune panne à imputer";
  if (causes.matched() == 0) {
    return causes.outages == 1 ? "La coupure ne figure pas dans la base : cause inconnue"
                               : "Aucune des " + std::to_string(causes.outages) +
                                     " coupures ne figure dans la base : cause inconnue";
  }
  const std::string counts = " (" + causeCountsText(causes) + ")";
  const std::int64_t known = causes.byCause.known();
  // The same test as in responsibleCause, repeated so that an empty answer below can only mean
  // that no side dominates. With at least one outage matched, it also stops the case of no known
  // cause here.
  if (known * 2 < causes.matched()) {
    return "Causes trop peu connues pour imputer la panne : " + std::to_string(known) + " sur " +
           plural(causes.matched(), "coupure", "coupures") + " de la base" + counts;
  }
  const auto cause = responsibleCause(causes);
  if (!cause) {
    return "Causes partagées : aucun côté ne réunit les deux tiers des " +
           plural(known, "coupure", "coupures") + " de cause connue" + counts;
  }
  for (const Responsibility& responsibility : kResponsibilities) {
    if (responsibility.cause != *cause) continue;
    return plural(causes.byCause.of(*cause), "coupure", "coupures") + " sur " +
           std::to_string(known) + " de cause connue " + responsibility.probesSaw + " : " +
           responsibility.side + counts;
  }
  // Reached only for a dominant cause without a row in kResponsibilities; the text is then empty.
  return {};
}

std::vector<std::string> evidenceLines(const ReportEvidence& evidence) {
  std::vector<std::string> lines;
  const PeriodEvidence& line = evidence.line();
  lines.push_back("Base de données : " + evidence.databaseName() + ", " +
                  plural(line.minuteRows(), "minute enregistrée", "minutes enregistrées"));
  lines.push_back(responsibilityText(evidence.causes()));
  lines.push_back("Coupures courtes (10 s ou moins, que le journal n'enregistre pas) : " +
                  std::to_string(line.shortCuts()));
  // These records were cut short by the stop, so their lengths are worded as minimums; those of
  // the next list are given as they stand.
  appendRecordList(lines, "Coupures en cours à l'arrêt de KVZ (absentes du journal)",
                   evidence.ongoingAtStop(), true);
  appendRecordList(lines, "Coupures de la base absentes du journal",
                   evidence.outagesMissingFromLog(), false);
  return lines;
}

// Brackets the cut between echo send times: it lasted at least from the first unanswered echo to
// the last, and at most from the last answered echo to the first answered again. The lower bound
// rounds down and the upper one up, so the bracket never narrows: 12,400 ms and 14,200 ms give 12
// to 15 s. Negative differences count as 0, and without both answered echoes there is no upper
// bound.
RealCut realCutOf(const evidence::OutageRecord& outage) {
  RealCut cut;
  const evidence::UnixMs shortest = outage.lastUnansweredSentAt - outage.firstUnansweredSentAt;
  cut.atLeastSeconds = std::max<evidence::UnixMs>(0, shortest) / 1000;
  if (outage.lastAnsweredSentAt && outage.firstAnsweredSentAt) {
    const evidence::UnixMs longest = *outage.firstAnsweredSentAt - *outage.lastAnsweredSentAt;
    cut.atMostSeconds = std::max<evidence::UnixMs>(0, longest + 999) / 1000;
  }
  return cut;
}

std::string realCutText(const evidence::OutageRecord& outage) {
  const RealCut cut = realCutOf(outage);
  if (!cut.atMostSeconds) return "au moins " + std::to_string(cut.atLeastSeconds) + " s";
  return "de " + std::to_string(cut.atLeastSeconds) + " à " + std::to_string(*cut.atMostSeconds) +
         " s";
}

// An outage without a database record gets an empty cell, not the text for an unknown cause.
std::string causeCell(const evidence::OutageRecord* record) {
  return record == nullptr ? std::string() : evidence::causeText(*record);
}

// The headings stand in the same order as the cells of dayEvidenceCells; a column added to one
// must be added to the other, and to its row for a missing day.
std::vector<std::string> dayEvidenceHeadings() {
  return {"Courtes", "Médiane (ms)", "95e centile (ms)", "Pertes (%)"};
}

// A day without evidence shows 0 short cuts but dashes for the measures, because a 0 there would
// read as a measured value. A day with evidence can still lack its latency or loss, and each is
// then dashed on its own.
std::vector<std::string> dayEvidenceCells(const DayEvidence* day) {
  if (day == nullptr) return {"0", "–", "–", "–"};
  const auto& latency = day->latency;
  const auto loss = lossPercent(day->echoesSent, day->echoesLost);
  return {std::to_string(day->shortCuts), latency ? decimalText(latency->medianMs, 1) : "–",
          latency ? decimalText(latency->p95Ms, 1) : "–", loss ? decimalText(*loss, 2) : "–"};
}

}  // namespace kvz::report
