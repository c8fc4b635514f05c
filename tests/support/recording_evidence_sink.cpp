/*
 * Each call leaves two traces: a short word in the shared calls list, which keeps the order across
 * all kinds of call, and a copy of the argument in the list for that kind, which keeps the data.
 */
#include "tests/support/recording_evidence_sink.h"

namespace kvz::testing {

void RecordingEvidenceSink::sessionStarted(evidence::UnixMs at) {
  calls.emplace_back("started");
  starts.push_back(at);
}

void RecordingEvidenceSink::minuteClosed(const evidence::MinuteRecord& minute) {
  calls.emplace_back("minute");
  minutes.push_back(minute);
}

void RecordingEvidenceSink::outageOpened(const evidence::OutageRecord& outage) {
  calls.emplace_back("opened");
  opened.push_back(outage);
}

void RecordingEvidenceSink::outageClosed(const evidence::OutageRecord& outage) {
  calls.emplace_back("closed");
  closed.push_back(outage);
}

void RecordingEvidenceSink::sessionStopped(evidence::UnixMs at) {
  calls.emplace_back("stopped");
  stops.push_back(at);
}

}  // namespace kvz::testing
