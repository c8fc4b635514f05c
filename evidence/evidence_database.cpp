#include "evidence/evidence_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "evidence/database_file_check.h"
#include "evidence/evidence_messages.h"
#include "evidence/evidence_schema.h"
#include "evidence/sqlite_connection.h"

namespace kvz::evidence {
namespace {

// The files SQLite keeps beside a database: the write-ahead log and its index, or the rollback
// journal. They belong to the database they lie beside and move with it.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

std::string localStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// Renames without ever replacing: renameat2's RENAME_NOREPLACE makes the kernel refuse an
// existing target (EEXIST) in the same step as the rename, where a check before rename() would
// leave a window in which an earlier file set aside could be overwritten.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

struct SetAside {
  std::filesystem::path name;  // empty when the rename failed
  int error = 0;
};

// Anything at that name, even a dangling link, takes it; a name that cannot be looked at
// counts as taken.
bool nameTaken(const std::filesystem::path& name) {
  std::error_code error;
  return std::filesystem::symlink_status(name, error).type() !=
         std::filesystem::file_type::not_found;
}

// A free name beside the file: "kvz.db.2026-12-16_10-45-03.écarté", then "...-2.écarté" and so
// on, free for the database and each of its companions.
std::filesystem::path freeAsideName(const std::filesystem::path& file) {
  const std::string stamp = localStamp();
  for (int attempt = 1;; ++attempt) {
    std::string name = file.filename().string() + "." + stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    name += ".écarté";
    const std::filesystem::path aside = file.parent_path() / name;
    bool taken = nameTaken(aside);
    for (const char* suffix : kCompanionSuffixes)
      taken = taken || nameTaken(aside.string() + suffix);
    if (!taken || attempt == 1000) return aside;
  }
}

// The database and its companions move together or not at all: a write-ahead log left beside
// a new database of the same name would be replayed into it (SQLite does not check which
// database a log belongs to), and a database moved without its log loses the rows in it. The
// companions move first and come back if anything fails.
SetAside setAside(const std::filesystem::path& file) {
  const std::filesystem::path aside = freeAsideName(file);
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
  auto undo = [&moved] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) renameNoReplace(it->second, it->first);
  };
  for (const char* suffix : kCompanionSuffixes) {
    const std::filesystem::path from = file.string() + suffix;
    const std::filesystem::path to = aside.string() + suffix;
    const int error = renameNoReplace(from, to);
    if (error == ENOENT) continue;  // the usual case: no such companion
    if (error != 0) {
      undo();
      return {{}, error};
    }
    moved.emplace_back(from, to);
  }
  if (const int error = renameNoReplace(file, aside); error != 0) {
    undo();
    return {{}, error};
  }
  return {aside, 0};
}

// The same file: same device and inode. Empty when nothing is there.
std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// A log that is not the file's goes aside alone ("kvz.db-wal.<local date-time>.écarté"); its
// index is only a cache of the log and goes with it.
SetAside setAsideLog(const std::filesystem::path& file) {
  const std::filesystem::path log = file.string() + "-wal";
  const std::filesystem::path aside = freeAsideName(log);
  if (const int error = renameNoReplace(log, aside); error != 0) return {{}, error};
  std::error_code ignored;
  std::filesystem::remove(file.string() + "-shm", ignored);
  return {aside, 0};
}

const char* synchronousLevel(Durability durability) {
  switch (durability) {
    case Durability::EachCommit:
      return "FULL";
    case Durability::AtCheckpoint:
      return "NORMAL";
    case Durability::Never:
      return "OFF";
  }
  return "FULL";
}

SetAsideReason setAsideReason(FileVerdict verdict) {
  if (verdict == FileVerdict::NotSqlite) return SetAsideReason::NotSqlite;
  if (verdict == FileVerdict::Foreign) return SetAsideReason::Foreign;
  return SetAsideReason::Damaged;
}

// Outages an earlier run left open: it stopped without closing them (a power cut, a crash).
void closeOutagesLeftOpen(SqliteConnection& connection) {
  SqliteTransaction transaction(connection);
  connection.execute("UPDATE outages SET kind = 'ongoing-at-stop', detected_length_ms = " +
                     openOutageLengthSql(currentSchemaVersion()) + " WHERE kind IS NULL");
  transaction.commit();
}

// Why the opening failed. The database, its write-ahead log and the log's index are all made
// in its folder, and a folder that takes no new file is the usual cause, which SQLite reports
// misleadingly: after a refused creation its last system call is a read-only attempt, which
// says ENOENT; a log it cannot make, or a log's index that a read-only look at a WAL database
// cannot make (SQLITE_READONLY_CANTINIT), comes out as "read-only file". So the folder is asked
// directly, with AT_EACCESS: under the credentials the file system checks.
std::string whyNotOpened(const std::filesystem::path& file, const std::string& otherwise) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return folderReasonText(errno);
  }
  return otherwise;
}

constexpr const char* kWriteMinute = R"sql(
INSERT INTO minutes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)
ON CONFLICT (minute_start) DO UPDATE SET
  echoes_sent = echoes_sent + excluded.echoes_sent,
  echoes_lost = echoes_lost + excluded.echoes_lost,
  round_trip_min_us = min(coalesce(round_trip_min_us, excluded.round_trip_min_us),
                          coalesce(excluded.round_trip_min_us, round_trip_min_us)),
  round_trip_median_us = CASE WHEN excluded.echoes_sent - excluded.echoes_lost
                                   > echoes_sent - echoes_lost
                              THEN excluded.round_trip_median_us ELSE round_trip_median_us END,
  round_trip_p95_us = CASE WHEN excluded.echoes_sent - excluded.echoes_lost
                                > echoes_sent - echoes_lost
                           THEN excluded.round_trip_p95_us ELSE round_trip_p95_us END,
  round_trip_max_us = max(coalesce(round_trip_max_us, excluded.round_trip_max_us),
                          coalesce(excluded.round_trip_max_us, round_trip_max_us)),
  jitter_us = CASE WHEN excluded.echoes_sent - excluded.echoes_lost > echoes_sent - echoes_lost
                   THEN excluded.jitter_us ELSE jitter_us END,
  gateway_sent = gateway_sent + excluded.gateway_sent,
  gateway_lost = gateway_lost + excluded.gateway_lost,
  lookup_failures = lookup_failures + excluded.lookup_failures
)sql";

// ?1 is the row's id: NULL makes a new row, the id of the outage opened last completes it (its
// session stays the one it was opened in).
constexpr const char* kStoreOutage = R"sql(
INSERT INTO outages (id, kind, detected_down_at, detected_up_at, detected_length_ms,
                     last_answered_sent_at, first_unanswered_sent_at, last_unanswered_sent_at,
                     first_answered_sent_at, local_network_seconds, provider_seconds,
                     name_service_seconds, session_id, route_without_gateway)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
ON CONFLICT (id) DO UPDATE SET
  kind = excluded.kind,
  detected_down_at = excluded.detected_down_at,
  detected_up_at = excluded.detected_up_at,
  detected_length_ms = excluded.detected_length_ms,
  last_answered_sent_at = excluded.last_answered_sent_at,
  first_unanswered_sent_at = excluded.first_unanswered_sent_at,
  last_unanswered_sent_at = excluded.last_unanswered_sent_at,
  first_answered_sent_at = excluded.first_answered_sent_at,
  local_network_seconds = excluded.local_network_seconds,
  provider_seconds = excluded.provider_seconds,
  name_service_seconds = excluded.name_service_seconds,
  route_without_gateway = excluded.route_without_gateway
)sql";

std::optional<std::int64_t> microseconds(const std::optional<double>& milliseconds) {
  if (!milliseconds) return std::nullopt;
  return std::llround(*milliseconds * 1000.0);
}

}  // namespace

struct EvidenceDatabase::Statements {
  explicit Statements(SqliteConnection& connection)
      : writeMinute(connection, kWriteMinute),
        storeOutage(connection, kStoreOutage),
        startSession(connection, "INSERT INTO sessions (started_at, last_seen_at) VALUES (?1, ?1)"),
        stopSession(connection, "UPDATE sessions SET stopped_at = ?2 WHERE id = ?1"),
        outageProgress(connection,
                       "UPDATE outages SET detected_length_ms = max(detected_length_ms,"
                       " ?2 - detected_down_at) WHERE id = ?1 AND kind IS NULL"),
        markSeen(connection,
                 "UPDATE sessions SET last_seen_at = max(coalesce(last_seen_at, ?2), ?2)"
                 " WHERE id = ?1") {}
  SqliteStatement writeMinute;
  SqliteStatement storeOutage;
  SqliteStatement startSession;
  SqliteStatement stopSession;
  SqliteStatement outageProgress;
  SqliteStatement markSeen;
};

EvidenceDatabase::Opening EvidenceDatabase::open(const std::filesystem::path& file,
                                                 Durability durability) {
  Opening opening;
  // The file alone first: a log beside it must not make a file that is not ours look like ours
  // (its pages would come from the log), nor be replayed into a file that replaced its own.
  FileInspection inspection = inspectMainFileAlone(file);
  if (inspection.verdict == FileVerdict::Absent || inspection.verdict == FileVerdict::Empty ||
      inspection.verdict == FileVerdict::Ours) {
    switch (judgeWriteAheadLog(file)) {
      case LogVerdict::None:
        break;
      case LogVerdict::Belongs:
        // The file as its log makes it, which is what SQLite will open.
        inspection = inspectDatabaseFile(file);
        break;
      case LogVerdict::Foreign: {
        const SetAside aside = setAsideLog(file);
        if (aside.name.empty()) {
          opening.messages.push_back(
              cannotSetAsideLogMessage(file, reasonTextForErrno(aside.error)));
          return opening;
        }
        opening.messages.push_back(foreignLogMessage(file, aside.name));
        break;
      }
    }
  }
  int fromVersion = 0;
  switch (inspection.verdict) {
    case FileVerdict::Absent:
    case FileVerdict::Empty:
      break;
    case FileVerdict::Ours:
      fromVersion = inspection.version;
      break;
    case FileVerdict::Unreadable:
      opening.messages.push_back(cannotOpenMessage(file, whyNotOpened(file, inspection.reason)));
      return opening;
    case FileVerdict::Newer:
      opening.messages.push_back(
          newerSchemaMessage(file, inspection.version, currentSchemaVersion()));
      return opening;
    case FileVerdict::NotSqlite:
    case FileVerdict::Foreign:
    case FileVerdict::Damaged: {
      const SetAsideReason reason = setAsideReason(inspection.verdict);
      const SetAside aside = setAside(file);
      if (aside.name.empty()) {
        opening.messages.push_back(
            cannotSetAsideMessage(file, reason, reasonTextForErrno(aside.error)));
        return opening;
      }
      opening.messages.push_back(setAsideMessage(file, reason, aside.name));
      break;
    }
  }

  try {
    opening.database = openChecked(file, durability, fromVersion, /*closeLeftOpen=*/true);
  } catch (const SqliteFailure& failure) {
    opening.messages.push_back(cannotOpenMessage(file, whyNotOpened(file, reasonText(failure))));
  }
  return opening;
}

std::unique_ptr<EvidenceDatabase> EvidenceDatabase::openChecked(const std::filesystem::path& file,
                                                                Durability durability,
                                                                int fromVersion,
                                                                bool closeLeftOpen) {
  auto connection =
      std::make_unique<SqliteConnection>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // kvz-report may read while the monitor writes; a reader never blocks the writer in WAL
  // mode, but a checkpoint can briefly wait for one.
  connection->execute("PRAGMA busy_timeout = 5000");
  // The write-ahead log: a commit appends to kvz.db-wal instead of rewriting pages in place,
  // so a reader sees the last committed state and a cut mid-commit loses only that commit.
  connection->queryText("PRAGMA journal_mode = WAL");
  connection->execute(std::string("PRAGMA synchronous = ") + synchronousLevel(durability));
  // The monitor only appends a row a minute and updates the outage in progress: the pages it
  // touches are the last of each table and index. SQLite's default cache (2 MB) would fill,
  // over days, with pages read once; a quarter of a megabyte holds every page a write needs.
  connection->execute("PRAGMA cache_size = -256");
  migrate(*connection, fromVersion);
  if (closeLeftOpen) closeOutagesLeftOpen(*connection);
  // The file, its log and the log's index as this connection made them: a file found at
  // kvz.db's name later that is not this one has replaced it.
  std::unique_ptr<EvidenceDatabase> database(new EvidenceDatabase(std::move(connection)));
  database->file_ = file;
  database->durability_ = durability;
  database->identity_ = identityOf(file);
  database->logIdentity_ = identityOf(file.string() + "-wal");
  database->indexIdentity_ = identityOf(file.string() + "-shm");
  return database;
}

EvidenceDatabase::EvidenceDatabase(std::unique_ptr<SqliteConnection> connection)
    : connection_(std::move(connection)), statements_(std::make_unique<Statements>(*connection_)) {}

std::vector<std::string> EvidenceDatabase::followReplacement() {
  const std::optional<FileIdentity> now = identityOf(file_);
  // Only a file of another identity, or none at all, is a replacement: a folder that cannot be
  // looked at for a moment (access, input/output) leaves the writes to fail and be said.
  if (!now && errno != ENOENT) return {};
  if (identity_ && now == identity_) return {};
  std::vector<std::string> messages;
  // What this connection holds (the file it opened, deleted or moved, and its log) is copied
  // to a new file beside it before anything else moves.
  const std::filesystem::path copy = file_.string() + ".kvz-copie";
  std::error_code ignored;
  std::filesystem::remove(copy, ignored);
  {
    SqliteConnection target(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup =
        sqlite3_backup_init(target.handle(), "main", connection_->handle(), "main");
    if (backup == nullptr) target.fail();
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) target.fail();
  }
  // Closed, the connection leaves its log and index at kvz.db's name (SQLite does not
  // checkpoint into a file that has moved); they are this connection's and already copied.
  statements_.reset();
  connection_.reset();
  if (logIdentity_ && identityOf(file_.string() + "-wal") == logIdentity_)
    std::filesystem::remove(file_.string() + "-wal", ignored);
  if (indexIdentity_ && identityOf(file_.string() + "-shm") == indexIdentity_)
    std::filesystem::remove(file_.string() + "-shm", ignored);

  if (nameTaken(file_)) {
    const SetAside aside = setAside(file_);
    if (aside.name.empty()) {
      std::filesystem::remove(copy, ignored);
      throw std::runtime_error(
          cannotSetAsideReplacementMessage(file_, reasonTextForErrno(aside.error)));
    }
    messages.push_back(replacedMessage(file_, aside.name));
  } else {
    messages.push_back(vanishedMessage(file_));
  }
  if (const int error = renameNoReplace(copy, file_); error != 0)
    throw std::runtime_error(cannotWriteMessage(file_, reasonTextForErrno(error)));
  std::unique_ptr<EvidenceDatabase> reopened =
      openChecked(file_, durability_, currentSchemaVersion(), /*closeLeftOpen=*/false);
  connection_ = std::move(reopened->connection_);
  statements_ = std::make_unique<Statements>(*connection_);
  reopened->statements_.reset();
  identity_ = reopened->identity_;
  logIdentity_ = reopened->logIdentity_;
  indexIdentity_ = reopened->indexIdentity_;
  // The session goes on in the new file, which the crash check must find in the file itself.
  checkpoint();
  return messages;
}

void EvidenceDatabase::checkpoint() {
  // PASSIVE: never waits for a reader; what a reader still needs is copied at the next one.
  connection_->queryText("PRAGMA wal_checkpoint(PASSIVE)");
}

EvidenceDatabase::~EvidenceDatabase() {
  // Statements first: the connection closes completely only once they are finalized, and the
  // last connection's close is what checkpoints and removes kvz.db-wal.
  statements_.reset();
  connection_.reset();
}

void EvidenceDatabase::markSeen(UnixMs at) {
  if (!sessionId_) return;
  statements_->markSeen.bind(1, *sessionId_).bind(2, at).run();
}

void EvidenceDatabase::startSession(UnixMs at) {
  SqliteTransaction transaction(*connection_);
  statements_->startSession.bind(1, at).run();
  const std::int64_t id = connection_->lastInsertedRowId();
  transaction.commit();
  sessionId_ = id;
  openOutageId_.reset();
  // The session's row in the file itself: a log left by a crash of this session is then known
  // as this file's (judgeWriteAheadLog).
  checkpoint();
}

void EvidenceDatabase::writeMinute(const MinuteRecord& minute) {
  SqliteTransaction transaction(*connection_);
  statements_->writeMinute.bind(1, minute.minuteStart)
      .bind(2, std::int64_t{minute.echoesSent})
      .bind(3, std::int64_t{minute.echoesLost})
      .bind(4, microseconds(minute.roundTripMinMs))
      .bind(5, microseconds(minute.roundTripMedianMs))
      .bind(6, microseconds(minute.roundTripP95Ms))
      .bind(7, microseconds(minute.roundTripMaxMs))
      .bind(8, microseconds(minute.jitterMs))
      .bind(9, std::int64_t{minute.gatewaySent})
      .bind(10, std::int64_t{minute.gatewayLost})
      .bind(11, std::int64_t{minute.lookupFailures})
      .run();
  // The minute was closed at its end: the program was running then.
  markSeen(minute.minuteStart + 60'000);
  // An outage going on has lasted at least until then: its row says so, in the minute's
  // transaction, so that a crash keeps its known length to within a minute.
  if (openOutageId_) {
    statements_->outageProgress.bind(1, *openOutageId_).bind(2, minute.minuteStart + 60'000).run();
  }
  transaction.commit();
}

void EvidenceDatabase::storeOutage(const OutageRecord& outage, bool open) {
  SqliteStatement& store = statements_->storeOutage;
  store.bind(1, open ? std::nullopt : openOutageId_);
  if (open) {
    store.bindNull(2);
  } else {
    store.bind(2, std::string_view(kindWord(outage.kind)));
  }
  store.bind(3, outage.detectedDownAt)
      .bind(4, outage.detectedUpAt)
      .bind(5, outage.detectedLengthMs)
      .bind(6, outage.lastAnsweredSentAt)
      .bind(7, outage.firstUnansweredSentAt)
      .bind(8, outage.lastUnansweredSentAt)
      .bind(9, outage.firstAnsweredSentAt)
      .bind(10, outage.unansweredSeconds.of(OutageCause::LocalNetwork))
      .bind(11, outage.unansweredSeconds.of(OutageCause::Provider))
      .bind(12, outage.unansweredSeconds.of(OutageCause::NameService))
      .bind(13, sessionId_)
      .bind(14, std::int64_t{outage.routeWithoutGateway ? 1 : 0})
      .run();
}

void EvidenceDatabase::openOutage(const OutageRecord& outage) {
  SqliteTransaction transaction(*connection_);
  storeOutage(outage, /*open=*/true);
  const std::int64_t id = connection_->lastInsertedRowId();
  markSeen(outage.detectedDownAt);
  transaction.commit();
  openOutageId_ = id;
}

void EvidenceDatabase::closeOutage(const OutageRecord& outage) {
  SqliteTransaction transaction(*connection_);
  storeOutage(outage, /*open=*/false);
  markSeen(outage.detectedUpAt.value_or(outage.detectedDownAt + outage.detectedLengthMs));
  transaction.commit();
  openOutageId_.reset();
}

void EvidenceDatabase::stopSession(UnixMs at) {
  if (!sessionId_) return;
  SqliteTransaction transaction(*connection_);
  statements_->stopSession.bind(1, *sessionId_).bind(2, at).run();
  markSeen(at);
  transaction.commit();
  sessionId_.reset();
}

}  // namespace kvz::evidence
