/*
 * Pairs each outage of the history with a kvz.db record once, in the constructor, and answers
 * later questions from the two tables filled there, one by outage number and one by record index.
 * The pointers handed out lead into the outages line_ holds, so they must not outlive them.
 */
#include "report/report_evidence.h"

#include <utility>

#include "report/outage_matching.h"

namespace kvz::report {

void CauseCounts::add(const evidence::OutageRecord& record) {
  byCause.add(evidence::causeOf(record));
}

ReportEvidence::ReportEvidence(const ActivityHistory& history, PeriodEvidence line,
                               std::string databaseName)
    : line_(std::move(line)), databaseName_(std::move(databaseName)) {
  // Taken from line_, as the parameter line has already been moved from here.
  const auto& records = line_.outages();
  matchedRecords_.assign(records.size(), false);
  history.forEachOutage([&](const OutageSpan& outage) {
    // Counted before the match is known, so outages without a record are in this count but not in
    // byCause.
    ++causes_.outages;
    // A cut outage is matched by its whole down moment, which the log wrote.
    const auto index = matchingOutage(records, outage.wholeBegin);
    // Pushed without a match too, so that outage 3 stays at index 2.
    recordIndex_.push_back(index ? std::int32_t(*index) : -1);
    if (!index) return;
    matchedRecords_[*index] = true;
    causes_.add(records[*index]);
  });
}

const evidence::OutageRecord* ReportEvidence::recordOf(std::int64_t number) const {
  // Numbers start at 1: 0 or one past the last gives nothing.
  if (number < 1 || number > std::int64_t(recordIndex_.size())) return nullptr;
  const std::int32_t index = recordIndex_[std::size_t(number - 1)];
  return index < 0 ? nullptr : &line_.outages()[std::size_t(index)];
}

std::vector<const evidence::OutageRecord*> ReportEvidence::ongoingAtStop() const {
  std::vector<const evidence::OutageRecord*> found;
  for (const auto& outage : line_.outages()) {
    if (outage.kind == evidence::OutageKind::OngoingAtStop) found.push_back(&outage);
  }
  return found;
}

std::vector<const evidence::OutageRecord*> ReportEvidence::outagesMissingFromLog() const {
  std::vector<const evidence::OutageRecord*> found;
  const auto& records = line_.outages();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == evidence::OutageKind::Outage && !matchedRecords_[i]) {
      found.push_back(&records[i]);
    }
  }
  return found;
}

}  // namespace kvz::report
