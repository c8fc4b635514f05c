#pragma once

#include "evidence/evidence_records.h"

namespace kvz::evidence {

// Why one unanswered probe went unanswered, from what was seen beside it: the echo to the box,
// the echo to the target's last address, and what the kernel said of this side of the line.
// A cause is given only with proof; boxIgnoresEchoes is the box's habit while the line is up
// (its silence then proves nothing).
SecondCause causeOfUnansweredSecond(const ProbeObservation& probe, bool boxIgnoresEchoes);

}  // namespace kvz::evidence
