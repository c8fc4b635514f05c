/*
 * Wraps SQLite's C interface so that a call that fails while opening, preparing, binding or
 * stepping becomes a SqliteFailure, and handles are released by destructors. A statement is
 * prepared once, then goes round a cycle of bind, step and reset. It reads its errors from the
 * connection it refers to, which must therefore outlive it. A transaction spans whatever runs on
 * its connection between its construction and commit.
 */
#include "evidence/sqlite_connection.h"

#include <sqlite3.h>

namespace kvz::evidence {

SqliteFailure::SqliteFailure(int extendedCode, int systemErrno, const std::string& message)
    : std::runtime_error(message), extendedCode_(extendedCode), systemErrno_(systemErrno) {}

SqliteConnection::SqliteConnection(const std::filesystem::path& file, int flags) {
  // Opening never fails for a damaged file: SQLite reads nothing before the first statement,
  // which is where SQLITE_NOTADB or SQLITE_CORRUPT shows up.
  const int result =
      sqlite3_open_v2(file.c_str(), &database_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (database_ != nullptr) sqlite3_extended_result_codes(database_, 1);
  if (result != SQLITE_OK) {
    // Without a handle (SQLite could not allocate one) there is no connection to ask: the message
    // comes from the result code alone.
    if (database_ == nullptr) throw SqliteFailure(result, 0, sqlite3_errstr(result));
    // Copied before the close, since the message belongs to the connection. The close is done by
    // hand because a constructor that throws never reaches its destructor.
    const SqliteFailure failure(sqlite3_extended_errcode(database_),
                                sqlite3_system_errno(database_), sqlite3_errmsg(database_));
    sqlite3_close_v2(database_);
    throw failure;
  }
}

SqliteConnection::~SqliteConnection() {
  // close_v2: statements still prepared (none should be) would keep the file open until they
  // are finalized rather than make the close fail.
  sqlite3_close_v2(database_);
}

void SqliteConnection::fail() const {
  throw SqliteFailure(sqlite3_extended_errcode(database_), sqlite3_system_errno(database_),
                      sqlite3_errmsg(database_));
}

void SqliteConnection::execute(const std::string& sql) {
  if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

std::int64_t SqliteConnection::queryInteger(const std::string& sql) {
  // No row and a NULL both give 0, so a caller cannot tell them from a stored 0.
  SqliteStatement statement(*this, sql);
  return statement.step() ? statement.integer(0) : 0;
}

std::string SqliteConnection::queryText(const std::string& sql) {
  SqliteStatement statement(*this, sql);
  return statement.step() ? statement.text(0) : std::string();
}

std::int64_t SqliteConnection::lastInsertedRowId() const {
  return sqlite3_last_insert_rowid(database_);
}

int SqliteConnection::changes() const {
  return sqlite3_changes(database_);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
  // The length is passed, so the view needs no terminating zero. With no tail pointer asked for,
  // only the first statement in sql is compiled.
  if (sqlite3_prepare_v3(connection.handle(), sql.data(), int(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
    connection.fail();
  }
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int parameter, std::int64_t value) {
  // SQLite refuses to bind on a statement that was stepped and not reset since, which ends in
  // fail().
  if (sqlite3_bind_int64(statement_, parameter, value) != SQLITE_OK) connection_.fail();
  return *this;
}

SqliteStatement& SqliteStatement::bind(int parameter, std::optional<std::int64_t> value) {
  return value ? bind(parameter, *value) : bindNull(parameter);
}

SqliteStatement& SqliteStatement::bind(int parameter, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view may die before the step.
  if (sqlite3_bind_text(statement_, parameter, text.data(), int(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    connection_.fail();
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int parameter) {
  if (sqlite3_bind_null(statement_, parameter) != SQLITE_OK) connection_.fail();
  return *this;
}

bool SqliteStatement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The statement's error is also the connection's last one; reset clears it for the next use.
  const SqliteFailure failure(sqlite3_extended_errcode(connection_.handle()),
                              sqlite3_system_errno(connection_.handle()),
                              sqlite3_errmsg(connection_.handle()));
  sqlite3_reset(statement_);
  throw failure;
}

// Rows are stepped over unread until the statement is done. The reset then drops the bindings too,
// so parameters are bound afresh for each run.
void SqliteStatement::run() {
  while (step()) {
  }
  reset();
}

void SqliteStatement::reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone keeps the bindings: cleared, a parameter forgotten next time is NULL, not
  // the previous row's value.
  sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> SqliteStatement::optionalInteger(int column) const {
  // Asked first, because SQLite reads a NULL as the integer 0.
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

std::string SqliteStatement::text(int column) const {
  // The text is fetched before its size, as this call may convert the value and
  // sqlite3_column_bytes then counts the converted bytes. The copy is needed because the next step
  // or reset invalidates the pointer.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     std::size_t(sqlite3_column_bytes(statement_, column)));
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
  connection_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  // After a failed statement SQLite may already have rolled back by itself (SQLITE_FULL,
  // SQLITE_IOERR); the autocommit flag tells whether a transaction is still open.
  if (open_ && sqlite3_get_autocommit(connection_.handle()) == 0) {
    // Called directly, its result ignored: execute would throw, and from a destructor that ends
    // the program.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void SqliteTransaction::commit() {
  connection_.execute("COMMIT");
  // Reached only once COMMIT has succeeded; if it throws, open_ stays true and the destructor
  // rolls back what is still open.
  open_ = false;
}

}  // namespace kvz::evidence
