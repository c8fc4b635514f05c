/*
 * Chains collector, tee and store, so gathered evidence flows to the database thread.
 */
#include "evidence/line_evidence.h"

#include <utility>

namespace kvz::evidence {

LineEvidence::LineEvidence(const std::filesystem::path& database, probe::SideEchoes& sideEchoes,
                           WallClock wallClock, QObject* reportContext,
                           EvidenceStore::ProblemReport report)
    : store_(database, reportContext, std::move(report)),
      tee_(store_),
      collector_(tee_, sideEchoes, std::move(wallClock)) {}

LineEvidence::~LineEvidence() {
  // Runs before any member is destroyed, so the closing records still reach the store.
  stop();
}

void LineEvidence::start() {
  collector_.start();
}

void LineEvidence::stop() {
  collector_.stop();
}

void LineEvidence::flush() {
  // Waits for queued records only; the collector isn't asked to close its current minute.
  store_.flush();
}

}  // namespace kvz::evidence
