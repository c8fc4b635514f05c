/*
 * Lays out the terminal report as one string. The wording comes from the shared fact helpers; only
 * the order, the section headings and the column layout are decided here. summaryText appends the
 * blocks from top to bottom and leaves the table to dayTable, which gathers its cells before
 * measuring and padding them. A null evidence pointer leaves out the extra lines and columns.
 */
#include "report/report_summary.h"

#include <algorithm>

#include "report/evidence_facts.h"
#include "report/report_facts.h"

namespace kvz::report {

namespace {

// Skipping the continuation bytes (10xxxxxx) makes "touchés" 7 wide although it holds 8 bytes.
std::size_t displayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // count code points, not bytes
  }));
}

std::string padded(const std::string& text, std::size_t width, bool alignRight) {
  // The min keeps the unsigned subtraction from wrapping: text wider than the column gets no fill
  // and is returned whole.
  const std::string fill(width - std::min(width, displayWidth(text)), ' ');
  return alignRight ? fill + text : text + fill;
}

std::string dayTable(const ActivityHistory& history, const ReportEvidence* evidence) {
  std::vector<std::string> headings = dayTableHeadings();
  if (evidence != nullptr) {
    for (std::string& heading : dayEvidenceHeadings()) headings.push_back(std::move(heading));
  }
  std::vector<std::vector<std::string>> cells;
  for (const DayRow& row : dayRows(history, evidence)) {
    cells.push_back({row.date, row.outages, row.downtime, row.longest, row.monitored});
    for (const std::string& cell : row.evidence) cells.back().push_back(cell);
  }
  std::vector<std::size_t> widths;
  for (const std::string& heading : headings) widths.push_back(displayWidth(heading));
  // widths has one entry per heading, so a row must not hold more cells than there are headings,
  // evidence cells included.
  for (const auto& row : cells) {
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], displayWidth(row[i]));
  }
  const auto line = [&widths](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += "  ";
      // The date column is aligned left and the others right, headings included.
      text += padded(row[i], widths[i], i > 0);
    }
    return text + "\n";
  };
  std::string table = line(headings);
  for (const auto& row : cells) table += line(row);
  return table;
}

}  // namespace

std::string summaryText(const ActivityHistory& history, const std::string& logName,
                        const ReportEvidence* evidence) {
  std::string text = "Rapport de surveillance KVZ : " + logName + "\n";
  text += periodText(history) + "\n";
  const std::string requested = requestedPeriodText(history.period());
  if (!requested.empty()) text += requested + "\n";
  for (const std::string& line : totalsLines(history)) text += line + "\n";
  if (evidence != nullptr) {
    for (const std::string& line : evidenceLines(*evidence)) text += line + "\n";
  }

  // Without days, the table and the worst days are left out, but the unreadable lines are still
  // reported below.
  if (!history.days().empty()) {
    text += "\nPar jour :\n" + dayTable(history, evidence);
    const std::string note = dayCountNote(history);
    if (!note.empty()) text += note + "\n";
    text += "\nJours les plus touchés :\n";
    const std::vector<DayNumber> worst = worstDays(history, kWorstDays);
    if (worst.empty()) text += "  aucun : pas de coupure\n";
    // at() throws for a day it does not hold, so worstDays must return days of this same history.
    for (DayNumber day : worst) text += "  " + worstDayText(day, history.days().at(day)) + "\n";
  }
  text += "\n" + badLinesText(history.totals()) + "\n";
  for (const std::string& line : suspectLines(history)) text += line + "\n";
  return text;
}

}  // namespace kvz::report
