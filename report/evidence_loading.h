#pragma once

#include <string>

#include "report/period_evidence.h"

namespace kvz::report {

// Reads what kvz.db holds for the evidence's period, read-only (a database in use by the
// monitor is read as of its last transaction). False with a French message naming the file
// when it cannot be opened, is not KVZ's, is damaged or is newer than this program.
bool loadPeriodEvidence(const std::string& database, PeriodEvidence& evidence, std::string& error);

}  // namespace kvz::report
