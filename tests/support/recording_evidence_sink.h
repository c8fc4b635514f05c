#pragma once

#include <string>
#include <vector>

#include "evidence/evidence_records.h"
#include "evidence/evidence_sink.h"

namespace kvz::testing {

// An EvidenceSink that keeps what it is given, and the order of the calls.
class RecordingEvidenceSink final : public evidence::EvidenceSink {
 public:
  void sessionStarted(evidence::UnixMs at) override;
  void minuteClosed(const evidence::MinuteRecord& minute) override;
  void outageOpened(const evidence::OutageRecord& outage) override;
  void outageClosed(const evidence::OutageRecord& outage) override;
  void sessionStopped(evidence::UnixMs at) override;

  // "started", "minute", "opened", "closed", "stopped", one per call.
  std::vector<std::string> calls;
  std::vector<evidence::UnixMs> starts;
  std::vector<evidence::UnixMs> stops;
  std::vector<evidence::MinuteRecord> minutes;
  std::vector<evidence::OutageRecord> opened;
  std::vector<evidence::OutageRecord> closed;
};

}  // namespace kvz::testing
