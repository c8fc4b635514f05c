#pragma once

#include <filesystem>

namespace kvz::evidence {

// kvz.db lives beside kvz.log, in the same folder, and is named the way the log is: a log named
// relative to the working directory gives a database named so too (as a report shows it).
std::filesystem::path databaseBesideLog(const std::filesystem::path& logFile);

}  // namespace kvz::evidence
