/*
 * Turns the totals, days and outages of an ActivityHistory into French lines and table cells,
 * built afresh at each call with no state kept between calls. Several functions return an empty
 * text or list when there is nothing to say, and the caller has to allow for it. Where the history
 * notes only some of the cases it counts, the lines end with how many others there are. The
 * numbers printedOutages gives follow forEachOutage, as those of ReportEvidence do, so they can be
 * passed to recordOf.
 */
#include "report/report_facts.h"

#include <algorithm>

#include "report/evidence_facts.h"
#include "report/locale_text.h"

namespace kvz::report {

namespace {

// Has no leading preposition: the sentences put "du", "au" or "le" before it themselves.
std::string at(Moment moment) {
  return dayText(dayOf(moment)) + " à " + timeOfDayText(wallClockSecond(moment));
}

}  // namespace

std::string periodText(const ActivityHistory& history) {
  const ActivityTotals& totals = history.totals();
  // Only firstMoment is tested, so the line below relies on lastMoment being set whenever
  // firstMoment is.
  if (!totals.firstMoment) return "Période : aucune donnée";
  return "Période : du " + at(*totals.firstMoment) + " au " + at(*totals.lastMoment);
}

std::string requestedPeriodText(const ReportPeriod& period) {
  // Both bounds are tested first, since either single test below would also match and drop the
  // other date.
  if (period.firstDay && period.lastDay) {
    return "Dates demandées : du " + dayText(*period.firstDay) + " au " + dayText(*period.lastDay);
  }
  if (period.firstDay) return "Dates demandées : à partir du " + dayText(*period.firstDay);
  if (period.lastDay) return "Dates demandées : jusqu'au " + dayText(*period.lastDay);
  return {};
}

std::vector<std::string> totalsLines(const ActivityHistory& history) {
  const ActivityTotals& totals = history.totals();
  std::vector<std::string> lines;
  std::string sessions = "Sessions de surveillance : " + std::to_string(totals.sessions);
  if (totals.sessionsEndedUnknown > 0) {
    sessions += ", dont " + plural(totals.sessionsEndedUnknown, "terminée", "terminées") +
                " sans ligne d'arrêt (plantage ou coupure de courant ?)";
  }
  lines.push_back(sessions);
  // The indent and dash are added here; unknownEndLines returns bare sentences, and its closing
  // "et ... autres" gets the same dash.
  for (const std::string& line : unknownEndLines(history)) lines.push_back("  - " + line);
  if (totals.sessionsWithoutStart > 0) {
    lines.push_back(
        "Sessions sans ligne de démarrage : " + std::to_string(totals.sessionsWithoutStart) + " (" +
        plural(totals.recordsWithoutStart, "ligne sans démarrage", "lignes sans démarrage") + ")");
  }
  lines.push_back("Temps surveillé : " + durationText(totals.monitoredSeconds));
  lines.push_back("Coupures : " + std::to_string(totals.outages) + ", durée totale " +
                  durationText(totals.downSeconds));
  // Without monitored time there is nothing to divide by, and the line is left out.
  if (totals.monitoredSeconds > 0) {
    // 864 s down in 86400 s monitored gives 100 * (1 - 0.01) = 99. Downtime longer than the
    // monitored time would come out negative and is raised to 0.
    const double availability =
        std::max(0.0, 100.0 * (1.0 - static_cast<double>(totals.downSeconds) /
                                         static_cast<double>(totals.monitoredSeconds)));
    lines.push_back("Disponibilité de la ligne : " + decimalText(availability, 2) + " %");
  }
  if (totals.duplicates > 0) {
    lines.push_back("Doublons (même début, même durée), comptés une seule fois : " +
                    std::to_string(totals.duplicates));
  }
  if (totals.mergedOverlaps > 0) {
    lines.push_back("Coupures qui se chevauchent, fusionnées : " +
                    std::to_string(totals.mergedOverlaps));
  }
  if (totals.longestOutage) {
    const OutageSpan& longest = *totals.longestOutage;
    lines.push_back("Plus longue coupure : " + durationText(longest.lengthSeconds()) + ", du " +
                    at(longest.begin) + " au " + at(longest.end));
  }
  return lines;
}

std::vector<std::string> unknownEndLines(const ActivityHistory& history) {
  std::vector<std::string> lines;
  for (const SessionNote& session : history.unknownEnds()) {
    // With no known start, the moment is worded as a limit the session began before, not as its
    // start.
    lines.push_back(std::string(session.startKnown ? "démarrée le " : "commencée avant le ") +
                    at(session.start) + ", dernière trace le " + at(session.lastSeen));
  }
  // With 12 such sessions and 5 noted, the last line says 7 others. The cast keeps the subtraction
  // signed, so a difference below zero stays negative and adds no line.
  const int more =
      history.totals().sessionsEndedUnknown - static_cast<int>(history.unknownEnds().size());
  if (more > 0) lines.push_back("et " + std::to_string(more) + " autres");
  return lines;
}

// Same order as the first five fields of DayRow; a column added or moved here has to change there
// and in dayRows too.
std::vector<std::string> dayTableHeadings() {
  return {"Jour", "Coupures", "Durée totale", "Plus longue", "Surveillé"};
}

std::vector<DayRow> dayRows(const ActivityHistory& history, const ReportEvidence* evidence) {
  std::vector<DayRow> rows;
  rows.reserve(history.days().size());
  for (const auto& [day, activity] : history.days()) {
    // Filled by position, so the order must follow the fields of DayRow; the last one, evidence,
    // starts empty and stays so without a database.
    rows.push_back({dayText(day),
                    std::to_string(activity.outages),
                    durationText(activity.downSeconds),
                    durationText(activity.longestSeconds),
                    durationText(activity.monitoredSeconds),
                    {}});
    if (evidence == nullptr) continue;
    const auto& days = evidence->line().days();
    const auto found = days.find(day);
    // A day the database has nothing for still goes through dayEvidenceCells, with null, so that
    // function decides what its cells hold.
    rows.back().evidence = dayEvidenceCells(found == days.end() ? nullptr : &found->second);
  }
  return rows;
}

std::vector<DayNumber> worstDays(const ActivityHistory& history, std::size_t count) {
  std::vector<DayNumber> days;
  for (const auto& [day, activity] : history.days()) {
    if (activity.outages > 0) days.push_back(day);
  }
  const auto& all = history.days();
  // Two days with 600 s down each are told apart by their outages, 3 before 1. Days equal in both
  // keep the order history.days() gives them, thanks to the stable sort.
  std::stable_sort(days.begin(), days.end(), [&all](DayNumber a, DayNumber b) {
    const DayActivity& left = all.at(a);
    const DayActivity& right = all.at(b);
    if (left.downSeconds != right.downSeconds) return left.downSeconds > right.downSeconds;
    return left.outages > right.outages;
  });
  // Only ever shortens: resizing a shorter list up to count would add days numbered 0.
  if (days.size() > count) days.resize(count);
  return days;
}

std::string worstDayText(DayNumber day, const DayActivity& activity) {
  return dayText(day) + " : " + plural(activity.outages, "coupure", "coupures") + ", " +
         durationText(activity.downSeconds) + " sans connexion";
}

std::vector<NumberedOutage> printedOutages(const ActivityHistory& history, std::size_t maxCount) {
  std::vector<NumberedOutage> kept;
  // Used as the heap's "less than", this puts the shortest outage at the front, where the next
  // candidate is compared with it.
  const auto longerFirst = [](const NumberedOutage& a, const NumberedOutage& b) {
    return a.outage.lengthSeconds() > b.outage.lengthSeconds();
  };
  std::int64_t number = 0;
  // A heap of the longest so far, its shortest on top: memory stays at maxCount outages.
  history.forEachOutage([&](const OutageSpan& outage) {
    // Counts the outages that are not kept too, so a number is the outage's place in the whole
    // period and not in the list.
    ++number;
    if (kept.size() < maxCount) {
      kept.push_back({number, outage});
      // maxCount 0 must be ruled out before front() is read, as kept is then empty. With maxCount
      // 2 and lengths 30, 10 and 20, the 20 replaces the 10 and outages 1 and 3 are returned. One
      // merely as long as the shortest kept does not replace it.
      std::push_heap(kept.begin(), kept.end(), longerFirst);
    } else if (maxCount > 0 && outage.lengthSeconds() > kept.front().outage.lengthSeconds()) {
      // Moves the shortest to the back, where the new outage overwrites it; push_heap then
      // restores the heap.
      std::pop_heap(kept.begin(), kept.end(), longerFirst);
      kept.back() = {number, outage};
      std::push_heap(kept.begin(), kept.end(), longerFirst);
    }
  });
  // The heap leaves its elements in no useful order; sorting by number brings back the order of
  // time.
  std::sort(kept.begin(), kept.end(),
            [](const NumberedOutage& a, const NumberedOutage& b) { return a.number < b.number; });
  return kept;
}

// printed is the size of the list shown, and the sentence is only true of a list made by
// printedOutages.
std::string printedOutagesNote(const ActivityHistory& history, std::size_t printed) {
  const std::int64_t total = history.totals().outages;
  if (total <= std::int64_t(printed)) return {};
  return "Les " + std::to_string(total) +
         " coupures sont trop nombreuses pour un document imprimable : voici les " +
         std::to_string(printed) +
         " plus longues, dans l'ordre du temps avec leur numéro. Le fichier CSV (option --csv) "
         "les donne toutes.";
}

std::string dayCountNote(const ActivityHistory& history) {
  const ActivityTotals& totals = history.totals();
  // One outage from 23:50 to 00:10 makes two day parts for a total of 1, so the note appears; with
  // no outage across midnight the two counts agree.
  if (totals.outageDayParts <= totals.outages) return {};
  return "La somme des coupures par jour (" + std::to_string(totals.outageDayParts) +
         ") dépasse le total (" + std::to_string(totals.outages) +
         ") : une coupure à cheval sur minuit compte dans chacun des jours qu'elle touche.";
}

std::vector<std::string> suspectLines(const ActivityHistory& history) {
  const ActivityTotals& totals = history.totals();
  std::vector<std::string> lines;
  if (totals.suspectLines == 0) return lines;
  lines.push_back(
      "Lignes suspectes (datées dans le futur ou hors de leur session), laissées hors "
      "des totaux : " +
      std::to_string(totals.suspectLines));
  for (const SuspectLine& suspect : history.suspects()) {
    std::string line = "  - ligne " + std::to_string(suspect.lineNumber) + " : ";
    // There is no default case: a new LineKind needs its own, or its line would end after the
    // number.
    switch (suspect.line.kind) {
      case LineKind::Start:
        line += "démarrage le " + at(suspect.line.begin);
        break;
      case LineKind::Stop:
        line += "arrêt le " + at(suspect.line.begin);
        break;
      case LineKind::Outage:
        line += "coupure du " + at(suspect.line.begin) + ", " +
                durationText(suspect.line.lengthSeconds());
        break;
    }
    lines.push_back(line);
  }
  // suspectLines counts them all while suspects() may hold fewer: 8 counted and 5 listed gives "et
  // 3 autres".
  const auto more = totals.suspectLines - std::int64_t(history.suspects().size());
  if (more > 0) lines.push_back("  et " + std::to_string(more) + " autres");
  return lines;
}

std::string badLinesText(const ActivityTotals& totals) {
  std::string text = "Lignes ignorées (illisibles) : " + std::to_string(totals.badLines);
  // Returns before the parenthesis is opened, so a log without bad lines shows just the count 0.
  if (totals.badLines == 0) return text;
  text += totals.badLines > 1 ? " (lignes " : " (ligne ";
  for (std::size_t i = 0; i < totals.firstBadLineNumbers.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(totals.firstBadLineNumbers[i]);
  }
  // The ellipsis tells that more lines were bad than there are numbers noted.
  if (totals.badLines > static_cast<std::int64_t>(totals.firstBadLineNumbers.size())) text += ", …";
  return text + ")";
}

// ReportFiles::load fails with this text when the log has lines and all of them are bad; an empty
// log does not get it.
std::string formatHintText(const logformat::LogTimeFormat& readFormat) {
  return "Aucune ligne n'a pu être lue : les dates doivent être au format de la langue " +
         readFormat.localeName() + " (" + readFormat.exampleText() +
         "). Lancez kvz-report avec la langue dans laquelle kvz a écrit le journal (option "
         "--locale, ou variables LANG ou LC_TIME).";
}

}  // namespace kvz::report
