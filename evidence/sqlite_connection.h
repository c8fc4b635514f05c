#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kvz::evidence {

// A call into SQLite that failed. The primary result code says what kind of failure it was
// (SQLITE_CORRUPT, SQLITE_FULL, ...); the system errno, when SQLite kept one, says why the
// operating system refused (EACCES, EROFS, ENOSPC, ...).
class SqliteFailure : public std::runtime_error {
 public:
  SqliteFailure(int extendedCode, int systemErrno, const std::string& message);
  int primaryCode() const { return extendedCode_ & 0xff; }
  int extendedCode() const { return extendedCode_; }
  int systemErrno() const { return systemErrno_; }

 private:
  int extendedCode_;
  int systemErrno_;
};

class SqliteConnection;

// One prepared statement, reset and rebound for each use. Columns and parameters count from 0
// and 1 respectively, as in SQLite's own interface.
class SqliteStatement {
 public:
  SqliteStatement(SqliteConnection& connection, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int parameter, std::int64_t value);
  SqliteStatement& bind(int parameter, std::optional<std::int64_t> value);
  SqliteStatement& bind(int parameter, std::string_view text);
  SqliteStatement& bindNull(int parameter);

  // Runs the statement to its next row: true while there is one.
  bool step();
  // Runs a statement that returns no row.
  void run();
  // Ready to run again with new parameters.
  void reset();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::string text(int column) const;

 private:
  SqliteConnection& connection_;
  sqlite3_stmt* statement_ = nullptr;
};

// One connection to a database file, closed with the object.
class SqliteConnection {
 public:
  // flags: SQLITE_OPEN_READONLY, or SQLITE_OPEN_READWRITE with or without SQLITE_OPEN_CREATE.
  // A connection is used by one thread at a time: it is opened without SQLite's own mutex
  // (SQLITE_OPEN_NOMUTEX), which otherwise costs a lock per call, a tenth of a year's read.
  SqliteConnection(const std::filesystem::path& file, int flags);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs statements that return no rows (or whose rows do not matter).
  void execute(const std::string& sql);
  // The first column of the first row of a query returning one value (a PRAGMA's).
  std::int64_t queryInteger(const std::string& sql);
  std::string queryText(const std::string& sql);

  std::int64_t lastInsertedRowId() const;
  int changes() const;

  // Throws the failure the connection's last call left (after a result code other than
  // SQLITE_OK, SQLITE_ROW or SQLITE_DONE).
  [[noreturn]] void fail() const;
  sqlite3* handle() const { return database_; }

 private:
  sqlite3* database_ = nullptr;
};

// A write transaction: rolled back on destruction unless committed. BEGIN IMMEDIATE takes the
// write lock at once, so a commit can never fail for a lock another connection took meanwhile.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteConnection& connection);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void commit();

 private:
  SqliteConnection& connection_;
  bool open_ = true;
};

}  // namespace kvz::evidence
