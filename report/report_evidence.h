#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evidence/outage_cause.h"
#include "report/activity_history.h"
#include "report/period_evidence.h"

namespace kvz::report {

// The log's outages of the period by the cause kvz.db gives them.
struct CauseCounts {
  std::int64_t outages = 0;  // every outage of the log in the period
  // Those found in the database, by cause; Unknown: no unanswered second judged, or the monitor
  // could not tell ("indéterminée : ...").
  evidence::CauseTally byCause;

  std::int64_t matched() const { return byCause.total(); }
  // Counts one outage found in the database under its cause.
  void add(const evidence::OutageRecord& record);
};

// kvz.log and kvz.db side by side: each outage of the log with its database record, and the
// records the log has no line for.
class ReportEvidence {
 public:
  ReportEvidence(const ActivityHistory& history, PeriodEvidence line, std::string databaseName);

  const PeriodEvidence& line() const { return line_; }
  const std::string& databaseName() const { return databaseName_; }
  // The record of the log's outage numbered so (1 for the first of the period, as the
  // history gives them); nothing when the database has none.
  const evidence::OutageRecord* recordOf(std::int64_t number) const;
  const CauseCounts& causes() const { return causes_; }
  // Outages still going on when the monitor stopped: kvz.log has no line for them.
  std::vector<const evidence::OutageRecord*> ongoingAtStop() const;
  // Outages over 10 s the database holds and the log does not (a log lost or cut short).
  std::vector<const evidence::OutageRecord*> outagesMissingFromLog() const;

 private:
  PeriodEvidence line_;
  std::string databaseName_;
  std::vector<std::int32_t> recordIndex_;  // by outage number - 1; -1 for none
  std::vector<bool> matchedRecords_;       // by index in line_.outages()
  CauseCounts causes_;
};

}  // namespace kvz::report
