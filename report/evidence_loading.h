#pragma once

#include <functional>
#include <string>

#include "report/period_evidence.h"

namespace kvz::report {

// Reads what kvz.db holds for the evidence's period, read-only (a database in use by the
// monitor is read as of its last transaction). False with a French message naming the file
// when it cannot be opened, is not KVZ's, is damaged or is newer than this program. The
// period's time-outs are only counted (forEachPeriodOutage reads them again).
bool loadPeriodEvidence(const std::string& database, PeriodEvidence& evidence, std::string& error);

// Every outage of the period in order of detection, then id: PeriodEvidence's outages with its
// time-outs in their place, those it only counted read again from the database (the time-outs
// written since are left out). Throws EvidenceError when the file cannot be read again.
void forEachPeriodOutage(const std::string& database, const PeriodEvidence& evidence,
                         const std::function<void(const evidence::OutageRecord&)>& visit);

}  // namespace kvz::report
