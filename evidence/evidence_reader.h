#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "evidence/compact_minute.h"
#include "evidence/database_file_check.h"
#include "evidence/evidence_error.h"
#include "evidence/evidence_records.h"

namespace kvz::evidence {

// Reads a kvz.db for the report, never writing to it (opened read-only: a database in use by
// the monitor is read as of its latest transaction). Throws EvidenceError when the file is
// missing, not a KVZ database, damaged, or of a newer schema than this program knows.
class EvidenceReader {
 public:
  // Opening checks every page of the file (SQLite's quick_check, about 0.1 s on a year) unless
  // told to trust it on its header: a reader for a chart, whose damaged pages are then found
  // (and said, as EvidenceError) when a read meets them.
  explicit EvidenceReader(const std::filesystem::path& database,
                          PageCheck check = PageCheck::EveryPage);
  ~EvidenceReader();
  EvidenceReader(const EvidenceReader&) = delete;
  EvidenceReader& operator=(const EvidenceReader&) = delete;

  // Ordered by start; [from, to) on minuteStart, detectedDownAt and startedAt respectively.
  std::vector<MinuteRecord> minutes(UnixMs from, UnixMs to) const;
  // The same minutes one at a time, without holding them all (a month is 43,200).
  void forEachMinute(UnixMs from, UnixMs to,
                     const std::function<void(const MinuteRecord&)>& visit) const;
  std::int64_t minuteCount(UnixMs from, UnixMs to) const;
  // The same minutes as a chart holds them: only the columns it draws are read.
  std::vector<CompactMinute> compactMinutes(UnixMs from, UnixMs to) const;

  // Gives back the memory SQLite keeps for this connection (its page cache) between reads of a
  // reader kept open for long.
  void releaseMemory() const;
  // Keeps SQLite's page cache for this connection under `kib` KiB: enough for one pass in order
  // over a table, which reads each page once.
  void limitCache(int kib) const;
  std::vector<OutageRecord> outages(UnixMs from, UnixMs to) const;
  // The same outages one at a time, without holding them all (a year's are some 18,000).
  void forEachOutage(UnixMs from, UnixMs to,
                     const std::function<void(const OutageRecord&)>& visit) const;
  // How many outages outages(from, to) gives but for the time-outs, without reading them.
  std::int64_t outageCountWithoutTimeOuts(UnixMs from, UnixMs to) const;
  std::vector<SessionRecord> sessions(UnixMs from, UnixMs to) const;

 private:
  // The one integer a query of ?1 (from) and ?2 (to) gives, such as a count of rows.
  std::int64_t countBetween(const char* query, UnixMs from, UnixMs to) const;
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kvz::evidence
