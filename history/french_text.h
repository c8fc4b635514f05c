#pragma once

#include <QString>

#include "evidence/evidence_records.h"

namespace kvz::history {

// Numbers and moments as the history's French texts write them.

// A decimal number with a comma: "12,3".
QString decimalText(double value, int decimals);
// A moment in the local time zone: "17/12/2026 21:03:04" (with seconds) or "17/12/2026 21:03".
QString momentText(evidence::UnixMs moment, bool withSeconds = true);
// A length: "15 s", "2 min 05 s", "3 h 02 min", "2 j 3 h".
QString lengthText(evidence::UnixMs lengthMs);

}  // namespace kvz::history
