#include "report/report_evidence.h"

#include "report/outage_matching.h"

namespace kvz::report {

std::int64_t CauseCounts::of(evidence::OutageCause cause) const {
  switch (cause) {
    case evidence::OutageCause::Provider:
      return provider;
    case evidence::OutageCause::LocalNetwork:
      return localNetwork;
    case evidence::OutageCause::NameService:
      return nameService;
    case evidence::OutageCause::Mixed:
      return mixed;
    case evidence::OutageCause::Unknown:
      break;
  }
  return unknown;
}

ReportEvidence::ReportEvidence(const ActivityHistory& history, LineEvidence line,
                               std::string databaseName)
    : line_(std::move(line)), databaseName_(std::move(databaseName)) {
  const auto& records = line_.outages();
  matchedRecords_.assign(records.size(), false);
  history.forEachOutage([&](const OutageSpan& outage) {
    ++causes_.outages;
    // A cut outage is matched by its whole down moment, which the log wrote.
    const auto index = matchingOutage(records, outage.wholeBegin);
    recordIndex_.push_back(index ? std::int32_t(*index) : -1);
    if (!index) return;
    matchedRecords_[*index] = true;
    ++causes_.matched;
    switch (evidence::causeOf(records[*index])) {
      case evidence::OutageCause::LocalNetwork:
        ++causes_.localNetwork;
        break;
      case evidence::OutageCause::Provider:
        ++causes_.provider;
        break;
      case evidence::OutageCause::NameService:
        ++causes_.nameService;
        break;
      case evidence::OutageCause::Mixed:
        ++causes_.mixed;
        break;
      case evidence::OutageCause::Unknown:
        ++causes_.unknown;
        break;
    }
  });
}

const evidence::OutageRecord* ReportEvidence::recordOf(std::int64_t number) const {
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
