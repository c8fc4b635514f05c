#pragma once

#include <filesystem>
#include <string>

namespace kvz::evidence {

class SqliteFailure;

// The French sentences about kvz.db that reach the user (the monitor's error box, kvz-report's
// error output), UTF-8. Paths are shown whole, between French quotation marks.

// Why the system or SQLite refused: "accès refusé", "disque plein", ...
std::string reasonText(const SqliteFailure& failure);
std::string reasonTextForErrno(int error);
// Why a folder takes no new file (access(2)'s errno for W_OK on it).
std::string folderReasonText(int error);

std::string cannotOpenMessage(const std::filesystem::path& database, const std::string& reason);
std::string cannotWriteMessage(const std::filesystem::path& database, const std::string& reason);

// Why a file was set aside instead of being used.
enum class SetAsideReason {
  NotSqlite,  // not a SQLite database at all
  Foreign,    // another program's SQLite database
  Damaged,    // ours, but failing SQLite's checks or missing tables
};
std::string setAsideMessage(const std::filesystem::path& database, SetAsideReason reason,
                            const std::filesystem::path& asideName);
std::string cannotSetAsideMessage(const std::filesystem::path& database, SetAsideReason reason,
                                  const std::string& cause);
// The write-ahead log beside kvz.db was written to another file: set aside, not applied.
std::string foreignLogMessage(const std::filesystem::path& database,
                              const std::filesystem::path& asideName);
std::string cannotSetAsideLogMessage(const std::filesystem::path& database,
                                     const std::string& cause);
// While the monitor wrote kvz.db, another file took its name (set aside), or it went away.
std::string replacedMessage(const std::filesystem::path& database,
                            const std::filesystem::path& asideName);
std::string cannotSetAsideReplacementMessage(const std::filesystem::path& database,
                                             const std::string& cause);
std::string vanishedMessage(const std::filesystem::path& database);
std::string newerSchemaMessage(const std::filesystem::path& database, int version, int known);

// For kvz-report, which only reads.
std::string missingMessage(const std::filesystem::path& database);
std::string unreadableMessage(const std::filesystem::path& database, const std::string& reason);
std::string foreignMessage(const std::filesystem::path& database);
std::string damagedMessage(const std::filesystem::path& database);
std::string newerForReportMessage(const std::filesystem::path& database, int version, int known);

}  // namespace kvz::evidence
