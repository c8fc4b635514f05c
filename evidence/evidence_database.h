#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

class SqliteConnection;
class SqliteStatement;

// When a committed transaction reaches the disk.
enum class Durability {
  // synchronous=FULL: the write-ahead log is synced at each commit, so a minute committed
  // survives a power cut (one fsync a minute, on the writer's own thread).
  EachCommit,
  // synchronous=NORMAL: synced at checkpoints only; a power cut may lose the latest commits
  // (never the database's consistency).
  AtCheckpoint,
  // synchronous=OFF: never synced by SQLite; for benchmarks that fill a database quickly.
  Never,
};

// A file as the system knows it, whatever its name: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// kvz.db as the monitor writes it: one connection, used by one thread at a time. Each write is
// one short transaction; every write throws SqliteFailure when the file refuses it.
class EvidenceDatabase {
 public:
  struct Opening {
    std::unique_ptr<EvidenceDatabase> database;  // none when the file cannot be used
    // For the user, in order: a file set aside, then why there is no database (when none).
    std::vector<std::string> messages;
  };

  // Opens kvz.db, making it when missing. A file that is not ours or is damaged is never
  // written: it is renamed aside in the same folder ("kvz.db.<local date-time>.écarté", with
  // its -wal, -shm and -journal files) and a new database is made in its place. A database of
  // a newer schema is left untouched and not used. An outage that an earlier run left open
  // (a power cut, a crash) becomes OngoingAtStop with its known length.
  static Opening open(const std::filesystem::path& file,
                      Durability durability = Durability::EachCommit);

  ~EvidenceDatabase();
  EvidenceDatabase(const EvidenceDatabase&) = delete;
  EvidenceDatabase& operator=(const EvidenceDatabase&) = delete;

  // kvz.db is still the file this connection writes. When another file has taken its name (a
  // backup restored over it, a sync tool's copy) or it is gone, what this connection holds is
  // copied to a new kvz.db in its place, the file that took the name is set aside, and writing
  // goes on there; returns what to tell the user (nothing when the file is still the same).
  // Throws when that cannot be done.
  std::vector<std::string> followReplacement();

  void startSession(UnixMs at);
  // A minute already in the database (the monitor restarted within it) is merged: counts
  // added, extremes kept, and the median, 95th percentile and jitter of the part with more
  // answered echoes (two summaries cannot be merged exactly).
  void writeMinute(const MinuteRecord& minute);
  void openOutage(const OutageRecord& outage);
  // Completes the outage opened last; an outage whose opening was never stored (the disk
  // refused it) is stored whole.
  void closeOutage(const OutageRecord& outage);
  void stopSession(UnixMs at);

 private:
  struct Statements;
  explicit EvidenceDatabase(std::unique_ptr<SqliteConnection> connection);
  static std::unique_ptr<EvidenceDatabase> openChecked(const std::filesystem::path& file,
                                                       Durability durability, int fromVersion,
                                                       bool closeLeftOpen);
  void checkpoint();
  void markSeen(UnixMs at);
  void storeOutage(const OutageRecord& outage, bool open);

  std::unique_ptr<SqliteConnection> connection_;
  std::unique_ptr<Statements> statements_;
  std::optional<std::int64_t> sessionId_;
  std::optional<std::int64_t> openOutageId_;
  std::filesystem::path file_;
  Durability durability_ = Durability::EachCommit;
  std::optional<FileIdentity> identity_;
  std::optional<FileIdentity> logIdentity_;
  std::optional<FileIdentity> indexIdentity_;
};

}  // namespace kvz::evidence
