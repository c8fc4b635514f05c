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

// The same judgement on the database file alone, as it lies on disk: SQLite opens it immutable,
// so neither a write-ahead log beside it nor a hot journal is read or applied. What a log would
// add is judged apart (judgeWriteAheadLog), before any connection may apply it.
FileInspection inspectMainFileAlone(const std::filesystem::path& database);

// Whether the write-ahead log beside the database (kvz.db-wal) was written to this very file.
// SQLite replays any log it finds beside a database, whatever file the log was written for;
// a log of a database since replaced (a backup restored over it, a sync tool's copy) would be
// replayed into the file that took its place. Every session of KVZ reaches the file itself as
// soon as it starts (a checkpoint), and every later commit touches that session's row, so a
// log of this file shows, as its latest session, a session the file alone already holds.
enum class LogVerdict {
  None,     // no log, or an empty one
  Belongs,  // written to this file: replayed as SQLite does
  Foreign,  // written to another file (or unreadable with this one): never to be applied
};
LogVerdict judgeWriteAheadLog(const std::filesystem::path& database);

// How much of a database of ours is read to judge it.
enum class PageCheck {
  EveryPage,   // PRAGMA quick_check: what kvz.db's writer and kvz-report trust nothing less than
  HeaderOnly,  // its mark, version and tables: for a reader that only draws what it reads, and
               // says a page found damaged while reading
};

// Keeps a read-only connection's page cache under `kib` KiB rather than SQLite's 2 MB: a check
// or a reader takes each page once, in order, and the system's file cache keeps them for the
// next read. A file SQLite cannot read is left to the check to judge.
void limitPageCache(SqliteConnection& connection, int kib = 256);

// The same judgement on a connection already open to the file.
FileInspection inspectConnection(SqliteConnection& connection,
                                 PageCheck check = PageCheck::EveryPage);

}  // namespace kvz::evidence
