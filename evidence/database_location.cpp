/*
 * Places the database path beside the log's.
 */
#include "evidence/database_location.h"

namespace kvz::evidence {

std::filesystem::path databaseBesideLog(const std::filesystem::path& logFile) {
  // For a bare "kvz.log" the parent is empty, giving "kvz.db".
  return logFile.parent_path() / "kvz.db";
}

}  // namespace kvz::evidence
