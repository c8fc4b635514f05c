#include "evidence/database_file_check.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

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

}  // namespace

FileInspection inspectConnection(SqliteConnection& connection) {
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
    if (connection.queryText("PRAGMA quick_check") != "ok") {
      return {FileVerdict::Damaged, version, {}};
    }
    return {FileVerdict::Ours, version, {}};
  } catch (const SqliteFailure& failure) {
    return verdictOfFailure(failure);
  }
}

FileInspection inspectDatabaseFile(const std::filesystem::path& database) {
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
    SqliteConnection connection(database, SQLITE_OPEN_READONLY);
    return inspectConnection(connection);
  } catch (const SqliteFailure& failure) {
    return verdictOfFailure(failure);
  }
}

}  // namespace kvz::evidence
