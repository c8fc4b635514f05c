#include "report/evidence_loading.h"

#include <algorithm>
#include <limits>

#include "evidence/evidence_error.h"
#include "evidence/evidence_reader.h"

namespace kvz::report {

namespace {

// Minute rows are read a month at a time: a year of them as records would take some 60 MB at
// once, when the report keeps only a few figures of each.
constexpr evidence::UnixMs kMinuteBatchMs = 31LL * 24 * 3600 * 1000;
constexpr evidence::UnixMs kMinuteMs = 60 * 1000;

}  // namespace

bool loadPeriodEvidence(const std::string& database, PeriodEvidence& evidence, std::string& error) {
  try {
    const evidence::EvidenceReader reader(database);
    const evidence::UnixMs from = evidence.periodBeginMs();
    const evidence::UnixMs to = evidence.periodEndMs();
    // Every session, for the bounds of the minutes: one begun before the period may run into it.
    const auto sessions = reader.sessions(std::numeric_limits<evidence::UnixMs>::min() / 2,
                                          std::numeric_limits<evidence::UnixMs>::max() / 2);
    evidence.addSessions(sessions);
    // From the first: an outage begun before the period may last into it.
    evidence.addOutages(reader.outages(std::numeric_limits<evidence::UnixMs>::min() / 2, to));
    // The minutes lie within the sessions: batches run from the first session's start to the
    // latest moment a session is known to have reached, inside the period.
    if (sessions.empty()) evidence.addMinutes(reader.minutes(from, to));
    evidence::UnixMs first = 0;
    evidence::UnixMs last = 0;
    if (!sessions.empty()) {
      first = sessions.front().startedAt;
      last = first;
      for (const auto& session : sessions) {
        first = std::min(first, session.startedAt);
        last = std::max({last, session.startedAt, session.stoppedAt.value_or(0),
                         session.lastSeenAt.value_or(0)});
      }
      first = std::max(from, first - first % kMinuteMs - kMinuteMs);
      last = std::min(to, last + 2 * kMinuteMs);
    }
    for (evidence::UnixMs batch = first; batch < last;) {
      const evidence::UnixMs batchEnd =
          last - batch > kMinuteBatchMs ? batch + kMinuteBatchMs : last;
      evidence.addMinutes(reader.minutes(batch, batchEnd));
      batch = batchEnd;
    }
    evidence.finish();
  } catch (const evidence::EvidenceError& failure) {
    error = failure.what();  // a sentence naming the file and the reason
    return false;
  }
  return true;
}

}  // namespace kvz::report
