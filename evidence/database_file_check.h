#pragma once

#include <filesystem>
#include <string>

namespace kvz::evidence {

class SqliteConnection;

// What a file at kvz.db's place turned out to be, judged without writing to it.
enum class FileVerdict {
  Absent,      // nothing of that name: a new database is made
  Empty,       // a SQLite file without a table or a mark (or zero bytes): nothing to keep
  Ours,        // a KVZ database of `version`, intact as far as it was checked
  NotSqlite,   // not a SQLite database
  Foreign,     // another program's SQLite database (another mark, or tables that are not ours)
  Damaged,     // marked as ours but failing SQLite's checks or missing its tables
  Newer,       // ours, of a schema newer than this program's
  Unreadable,  // the system refused it (access, a directory of that name, input/output)
};

struct FileInspection {
  FileVerdict verdict = FileVerdict::Absent;
  int version = 0;     // the schema version, for Ours and Newer
  std::string reason;  // why, for Unreadable (French)
};

// Opens the file read-only and judges it: a read-only connection never checkpoints a write-ahead
// log into the file nor rolls back a journal, so a file that is not ours is left as it was.
// A database of ours passes PRAGMA quick_check, which reads every page (a year of minutes:
// about 0.1 s): damage in a page of rows would otherwise come out as plausible wrong figures,
// since SQLite reads a cell at a garbled offset without noticing.
FileInspection inspectDatabaseFile(const std::filesystem::path& database);

// The same judgement on a connection already open to the file.
FileInspection inspectConnection(SqliteConnection& connection);

}  // namespace kvz::evidence
