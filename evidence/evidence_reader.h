#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "evidence/evidence_error.h"
#include "evidence/evidence_records.h"

namespace kvz::evidence {

// Reads a kvz.db for the report, never writing to it (opened read-only: a database in use by
// the monitor is read as of its latest transaction). Throws EvidenceError when the file is
// missing, not a KVZ database, damaged, or of a newer schema than this program knows.
class EvidenceReader {
 public:
  explicit EvidenceReader(const std::filesystem::path& database);
  ~EvidenceReader();
  EvidenceReader(const EvidenceReader&) = delete;
  EvidenceReader& operator=(const EvidenceReader&) = delete;

  // Ordered by start; [from, to) on minuteStart, detectedDownAt and startedAt respectively.
  std::vector<MinuteRecord> minutes(UnixMs from, UnixMs to) const;
  // The same minutes one at a time, without holding them all (a month is 43,200).
  void forEachMinute(UnixMs from, UnixMs to,
                     const std::function<void(const MinuteRecord&)>& visit) const;
  std::int64_t minuteCount(UnixMs from, UnixMs to) const;

  // Gives back the memory SQLite keeps for this connection (its page cache) between reads of a
  // reader kept open for long.
  void releaseMemory() const;
  std::vector<OutageRecord> outages(UnixMs from, UnixMs to) const;
  std::vector<SessionRecord> sessions(UnixMs from, UnixMs to) const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kvz::evidence
