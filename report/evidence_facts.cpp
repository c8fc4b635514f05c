#include "report/evidence_facts.h"

#include <array>

#include "report/locale_text.h"
#include "report/report_facts.h"

namespace kvz::report {

namespace {

constexpr std::size_t kMaxListedRecords = 20;

// Each single cause, what the probes saw during the outages it explains, and the side of the
// line it puts the fault on.
struct Responsibility {
  evidence::OutageCause cause;
  const char* probesSaw;
  const char* side;
};
constexpr std::array<Responsibility, 3> kResponsibilities = {{
    {evidence::OutageCause::Provider, "avec la box joignable", "panne côté fournisseur"},
    {evidence::OutageCause::LocalNetwork, "sans réponse de la box", "panne côté réseau local"},
    {evidence::OutageCause::NameService, "avec la cible joignable mais son nom introuvable",
     "panne côté DNS"},
}};

std::string at(Moment moment) {
  return dateText(dayOf(moment)) + " à " + timeText(secondOfDay(moment));
}

std::string recordLine(const evidence::OutageRecord& outage, bool lengthKnownOnlyInPart) {
  return "  - le " + at(secondOf(outage.detectedDownAt)) + ", " +
         (lengthKnownOnlyInPart ? "au moins " : "") + durationText(outage.detectedLengthMs / 1000) +
         ", cause : " + evidence::causeText(outage);
}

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

std::optional<evidence::OutageCause> responsibleCause(const CauseCounts& causes) {
  std::optional<evidence::OutageCause> chosen;
  std::int64_t most = 0;
  // Equal counts keep the first of the table: the sentence gives the count, so it never
  // claims more than the probes saw.
  for (const Responsibility& responsibility : kResponsibilities) {
    const std::int64_t count = causes.of(responsibility.cause);
    if (count > most) {
      most = count;
      chosen = responsibility.cause;
    }
  }
  return chosen;
}

std::string responsibilityText(const CauseCounts& causes) {
  if (causes.outages == 0) return "Aucune coupure sur la période : aucune panne à imputer";
  const std::string over = " sur " + std::to_string(causes.outages);
  if (causes.matched == 0) {
    return causes.outages == 1 ? "La coupure ne figure pas dans la base : cause inconnue"
                               : "Aucune des " + std::to_string(causes.outages) +
                                     " coupures ne figure dans la base : cause inconnue";
  }
  const auto cause = responsibleCause(causes);
  if (!cause) {
    return "Aucune cause unique : " + plural(causes.mixed + causes.unknown, "coupure", "coupures") +
           over + " de cause mixte ou inconnue";
  }
  for (const Responsibility& responsibility : kResponsibilities) {
    if (responsibility.cause != *cause) continue;
    return plural(causes.of(*cause), "coupure", "coupures") + over + " " +
           responsibility.probesSaw + " : " + responsibility.side;
  }
  return {};
}

std::vector<std::string> evidenceLines(const ReportEvidence& evidence) {
  std::vector<std::string> lines;
  const LineEvidence& line = evidence.line();
  lines.push_back("Base de données : " + evidence.databaseName() + ", " +
                  plural(line.minuteRows(), "minute enregistrée", "minutes enregistrées"));
  lines.push_back(responsibilityText(evidence.causes()));
  const CauseCounts& causes = evidence.causes();
  if (causes.outages > 0) {
    std::string detail = "Causes des coupures :";
    for (const Responsibility& responsibility : kResponsibilities) {
      detail += " " + evidence::causeName(responsibility.cause) + " " +
                std::to_string(causes.of(responsibility.cause)) + ",";
    }
    detail += " mixte " + std::to_string(causes.mixed) + ", inconnue " +
              std::to_string(causes.unknown) + ", absentes de la base " +
              std::to_string(causes.outages - causes.matched);
    lines.push_back(detail);
  }
  lines.push_back("Coupures courtes (10 s ou moins, que le journal n'enregistre pas) : " +
                  std::to_string(line.shortCuts()));
  appendRecordList(lines, "Coupures en cours à l'arrêt de KVZ (absentes du journal)",
                   evidence.ongoingAtStop(), true);
  appendRecordList(lines, "Coupures de la base absentes du journal",
                   evidence.outagesMissingFromLog(), false);
  return lines;
}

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

std::string causeCell(const evidence::OutageRecord* record) {
  return record == nullptr ? std::string() : evidence::causeText(*record);
}

std::vector<std::string> dayEvidenceHeadings() {
  return {"Courtes", "Médiane (ms)", "95e centile (ms)", "Pertes (%)"};
}

std::vector<std::string> dayEvidenceCells(const DayEvidence* day) {
  if (day == nullptr) return {"0", "–", "–", "–"};
  const auto latency = latencyOf(day->latencies);
  const auto loss = lossPercent(day->echoesSent, day->echoesLost);
  return {std::to_string(day->shortCuts), latency ? decimalText(latency->medianMs, 1) : "–",
          latency ? decimalText(latency->p95Ms, 1) : "–", loss ? decimalText(*loss, 2) : "–"};
}

}  // namespace kvz::report
