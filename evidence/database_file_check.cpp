#include "evidence/database_file_check.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "evidence/evidence_messages.h"
#include "evidence/evidence_schema.h"
#include "evidence/sqlite_connection.h"

namespace kvz::evidence {
namespace {

FileInspection verdictOfFailure(const SqliteFailure& failure) {
  // SQLITE_NOTADB: the first page lacks SQLite's header; SQLITE_CORRUPT: the header is there
  // but the pages behind it are inconsistent.
  if (failure.primaryCode() == SQLITE_NOTADB) return {FileVerdict::NotSqlite, 0, {}};
  if (failure.primaryCode() == SQLITE_CORRUPT) return {FileVerdict::Damaged, 0, {}};
  return {FileVerdict::Unreadable, 0, reasonText(failure)};
}

// A URI for the file: every byte but the unreserved ones and '/' percent-encoded, so that no
// '?', '#' or '%' of a folder's name is read as a parameter.
std::string fileUri(const std::filesystem::path& file, const char* parameters) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : std::filesystem::absolute(file).string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?" + parameters;
}

std::unique_ptr<SqliteConnection> openMainFileAlone(const std::filesystem::path& database) {
  return std::make_unique<SqliteConnection>(fileUri(database, "immutable=1"),
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

using SessionMark = std::pair<std::int64_t, std::int64_t>;  // id, started_at

std::optional<SessionMark> latestSession(SqliteConnection& connection) {
  if (connection.queryInteger("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                              "name = 'sessions'") == 0)
    return std::nullopt;
  if (connection.queryInteger("SELECT count(*) FROM sessions") == 0) return std::nullopt;
  return SessionMark{connection.queryInteger("SELECT max(id) FROM sessions"),
                     connection.queryInteger("SELECT started_at FROM sessions WHERE id = "
                                             "(SELECT max(id) FROM sessions)")};
}

bool holdsSession(SqliteConnection& connection, const SessionMark& session) {
  return connection.queryInteger(
             "SELECT count(*) FROM sessions WHERE id = " + std::to_string(session.first) +
             " AND started_at = " + std::to_string(session.second)) > 0;
}

FileInspection inspectFile(const std::filesystem::path& database, bool mainFileAlone) {
  std::error_code error;
  const auto status = std::filesystem::status(database, error);
  if (status.type() == std::filesystem::file_type::not_found) return {FileVerdict::Absent, 0, {}};
  if (error) return {FileVerdict::Unreadable, 0, reasonTextForErrno(error.value())};
  // SQLite would open a directory and fail on its first read with a generic I/O error; naming
  // the real situation tells the user what to move.
  if (status.type() == std::filesystem::file_type::directory) {
    return {FileVerdict::Unreadable, 0, reasonTextForErrno(EISDIR)};
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return {FileVerdict::Unreadable, 0, "ce n'est pas un fichier ordinaire"};
  }
  try {
    // Immutable opening skips the system's checks of access: they are asked first.
    if (mainFileAlone && ::access(database.c_str(), R_OK) != 0)
      return {FileVerdict::Unreadable, 0, reasonTextForErrno(errno)};
    std::unique_ptr<SqliteConnection> connection =
        mainFileAlone ? openMainFileAlone(database)
                      : std::make_unique<SqliteConnection>(database, SQLITE_OPEN_READONLY);
    // The check reads every page once: SQLite's default cache (2 MB) would fill with a year's
    // pages at every opening (kvz-watch's start) for nothing.
    limitPageCache(*connection);
    return inspectConnection(*connection);
  } catch (const SqliteFailure& failure) {
    return verdictOfFailure(failure);
  }
}

}  // namespace

LogVerdict judgeWriteAheadLog(const std::filesystem::path& database) {
  std::error_code error;
  const std::filesystem::path log = database.string() + "-wal";
  const auto size = std::filesystem::file_size(log, error);
  if (error || size == 0) return LogVerdict::None;
  try {
    std::optional<SessionMark> alone;
    if (std::filesystem::exists(database, error)) {
      auto connection = openMainFileAlone(database);
      alone = latestSession(*connection);
    }
    // Read-only: the log is read, never copied into the file.
    SqliteConnection withLog(database, SQLITE_OPEN_READONLY);
    const std::optional<SessionMark> latest = latestSession(withLog);
    if (!latest) return alone ? LogVerdict::Foreign : LogVerdict::Belongs;
    if (!alone) return LogVerdict::Foreign;
    auto connection = openMainFileAlone(database);
    return holdsSession(*connection, *latest) ? LogVerdict::Belongs : LogVerdict::Foreign;
  } catch (const SqliteFailure&) {
    return LogVerdict::Foreign;
  }
}

void limitPageCache(SqliteConnection& connection, int kib) {
  try {
    connection.execute("PRAGMA cache_size = -" + std::to_string(kib));
  } catch (const SqliteFailure&) {
    // SQLite reads the file's header for it: a file that is not a database, or not one it can
    // read, is judged and said by the check that follows, as without the setting.
  }
}

FileInspection inspectConnection(SqliteConnection& connection, PageCheck check) {
  try {
    const auto applicationId = std::int32_t(connection.queryInteger("PRAGMA application_id"));
    const int version = int(connection.queryInteger("PRAGMA user_version"));
    const auto schemaEntries = connection.queryInteger("SELECT count(*) FROM sqlite_schema");
    if (applicationId == 0 && version == 0 && schemaEntries == 0) {
      return {FileVerdict::Empty, 0, {}};
    }
    if (applicationId != kApplicationId) return {FileVerdict::Foreign, 0, {}};
    if (version > currentSchemaVersion()) return {FileVerdict::Newer, version, {}};
    if (version < 1 || !hasTablesOfVersion(connection, version)) {
      return {FileVerdict::Damaged, version, {}};
    }
    if (check == PageCheck::EveryPage && connection.queryText("PRAGMA quick_check") != "ok") {
      return {FileVerdict::Damaged, version, {}};
    }
    return {FileVerdict::Ours, version, {}};
  } catch (const SqliteFailure& failure) {
    return verdictOfFailure(failure);
  }
}

FileInspection inspectDatabaseFile(const std::filesystem::path& database) {
  return inspectFile(database, /*mainFileAlone=*/false);
}

FileInspection inspectMainFileAlone(const std::filesystem::path& database) {
  return inspectFile(database, /*mainFileAlone=*/true);
}

}  // namespace kvz::evidence
