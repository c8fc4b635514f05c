#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "evidence/evidence_database.h"
#include "evidence/evidence_records.h"
#include "evidence/evidence_schema.h"
#include "evidence/evidence_store.h"
#include "tests/support/file_bytes.h"

namespace kvz::testing {

// A whole UTC minute to date the tests' records from: 2025-12-16 00:00 UTC.
inline constexpr evidence::UnixMs kMidnight = 1'765'843'200'000;
// The widest period the reader can be asked for.
inline constexpr evidence::UnixMs kAll = std::numeric_limits<evidence::UnixMs>::max();

// An outage as it is opened: found lost 1.4 s after its first unanswered probe, which left a
// second after the last answered one.
inline evidence::OutageRecord outageAt(evidence::UnixMs detectedDownAt) {
  evidence::OutageRecord outage;
  outage.detectedDownAt = detectedDownAt;
  outage.lastAnsweredSentAt = detectedDownAt - 2'400;
  outage.firstUnansweredSentAt = detectedDownAt - 1'400;
  outage.lastUnansweredSentAt = detectedDownAt - 1'400;
  return outage;
}

// A minute of one probe a second with one lost, as the monitor closes it.
inline evidence::MinuteRecord minuteAt(evidence::UnixMs start) {
  evidence::MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = 1;
  minute.roundTripMedianMs = 14.0;
  minute.gatewaySent = 60;
  return minute;
}

// The messages a store sends its owner, received on the test's thread as the GUI's would be.
class ReportedProblems {
 public:
  evidence::EvidenceStore::ProblemReport report() {
    return [this](const QString& message) {
      // The owner shows it in a widget: only its own thread may.
      EXPECT_EQ(QThread::currentThread(), context_.thread()) << message.toStdString();
      messages_.push_back(message);
    };
  }
  QObject* context() { return &context_; }
  // Delivers what the store has queued (call after a flush) and returns everything received.
  const std::vector<QString>& delivered() {
    QCoreApplication::processEvents();
    return messages_;
  }

 private:
  QObject context_;
  std::vector<QString> messages_;
};

// A direct connection to a database file, for what the program's own code must not do: make
// files of an older schema, damage them, check them.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file,
                       int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(file.c_str(), &database_, flags, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(database_);
    }
  }
  ~RawDatabase() { sqlite3_close_v2(database_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
    }
    sqlite3_free(error);
  }
  // The rows of a query, each as its columns' text ("NULL" for NULL), joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(database_);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (column > 0) row += '|';
        const unsigned char* text = sqlite3_column_text(statement, column);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }
  std::string value(const std::string& sql) {
    const auto all = rows(sql);
    return all.empty() ? std::string() : all.front();
  }

 private:
  sqlite3* database_ = nullptr;
};

// SQLite's own verdict on a whole file ("ok" when sound).
inline std::string integrityOf(const std::filesystem::path& file) {
  RawDatabase database(file, SQLITE_OPEN_READONLY);
  return database.value("PRAGMA integrity_check");
}

// Records as comparable tuples, every field included, printed by GoogleTest on a mismatch.
inline auto fieldsOf(const evidence::MinuteRecord& m) {
  return std::make_tuple(m.minuteStart, m.echoesSent, m.echoesLost, m.roundTripMinMs,
                         m.roundTripMedianMs, m.roundTripP95Ms, m.roundTripMaxMs, m.jitterMs,
                         m.gatewaySent, m.gatewayLost, m.lookupFailures);
}

inline auto fieldsOf(const evidence::OutageRecord& o) {
  return std::make_tuple(
      int(o.kind), o.detectedDownAt, o.detectedUpAt, o.detectedLengthMs, o.lastAnsweredSentAt,
      o.firstUnansweredSentAt, o.lastUnansweredSentAt, o.firstAnsweredSentAt,
      o.unansweredSeconds.of(evidence::OutageCause::LocalNetwork),
      o.unansweredSeconds.of(evidence::OutageCause::Provider),
      o.unansweredSeconds.of(evidence::OutageCause::NameService), o.routeWithoutGateway);
}

inline auto fieldsOf(const evidence::SessionRecord& s) {
  return std::make_tuple(s.startedAt, s.stoppedAt, s.lastSeenAt);
}

// The files in a folder, by name.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The folder's permissions as an ordinary user meets them. Root passes every permission check
// (CAP_DAC_OVERRIDE), and CI runs the tests as root: the file-system user of this thread (and of
// the store's thread, which inherits it) becomes nobody's for the test. setfsuid changes only
// the calling thread's credentials, unlike setuid, which glibc applies to every thread.
class OrdinaryUserFileAccess {
 public:
  OrdinaryUserFileAccess() : asRoot_(::geteuid() == 0) {
    if (!asRoot_) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
  }
  ~OrdinaryUserFileAccess() {
    if (!asRoot_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  OrdinaryUserFileAccess(const OrdinaryUserFileAccess&) = delete;
  OrdinaryUserFileAccess& operator=(const OrdinaryUserFileAccess&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool asRoot_;
};

// A folder its owner and others may read but not write.
inline void makeReadOnly(const std::filesystem::path& folder) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      folder, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
}

// Files found where kvz.db should be, each made the way it would be for real.
namespace files {

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Someone's notes saved under the database's name.
inline void notSqlite(const std::filesystem::path& file) {
  std::string text;
  for (int line = 0; line < 200; ++line) text += "coupure à 10 h 05, rappeler le service client\n";
  writeBytes(file, text);
}

// Another program's database, marked as its own, left in write-ahead-log mode with rows only
// in its log (that program was killed): the log must move with it.
inline void anotherProgramsMarkedDatabase(const std::filesystem::path& file) {
  const std::filesystem::path copy = file.string() + ".running";
  {
    RawDatabase running(copy);
    running.execute(
        "PRAGMA journal_mode = WAL; PRAGMA application_id = 1234;"
        "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('box');");
    // Copied while open, as a kill would leave them: the rows are in the log only.
    std::filesystem::copy_file(copy, file);
    std::filesystem::copy_file(copy.string() + "-wal", file.string() + "-wal");
  }
  std::filesystem::remove(copy);
}

// A SQLite database without any mark but with tables that are not KVZ's.
inline void unmarkedForeignDatabase(const std::filesystem::path& file) {
  RawDatabase(file).execute(
      "CREATE TABLE playlist (title TEXT); INSERT INTO playlist VALUES ('x');");
}

inline void markedAsOurs(RawDatabase& database, int version) {
  database.execute("PRAGMA application_id = " + std::to_string(evidence::kApplicationId) +
                   "; PRAGMA user_version = " + std::to_string(version) + ";");
}

// Marked as KVZ's but its tables are gone.
inline void oursWithoutItsTables(const std::filesystem::path& file) {
  RawDatabase database(file);
  database.execute("CREATE TABLE notes (text TEXT);");
  markedAsOurs(database, evidence::currentSchemaVersion());
}

// A database of ours written by a later KVZ, one schema ahead.
inline void oursOfANewerSchema(const std::filesystem::path& file) {
  RawDatabase database(file);
  for (const auto& step : evidence::schemaSteps()) database.execute(step.sql);
  database.execute("CREATE TABLE rebooted_boxes (at INTEGER);");
  markedAsOurs(database, evidence::currentSchemaVersion() + 1);
}

// A database of ours whose last page (minute rows) was overwritten, as a failing disk or a
// copy cut short leaves it: its header and schema read well, its pages do not.
inline void oursWithDamagedPages(const std::filesystem::path& file) {
  {
    auto opening = evidence::EvidenceDatabase::open(file, evidence::Durability::Never);
    ASSERT_TRUE(opening.database);
    for (int minute = 0; minute < 600; ++minute) {
      evidence::MinuteRecord record;
      record.minuteStart = std::int64_t{minute} * 60'000;
      record.echoesSent = 60;
      opening.database->writeMinute(record);
    }
  }  // closed: the log is checkpointed into the file and removed
  // The minutes table's root page is garbled: every reading of the minutes meets it, wherever
  // SQLite has placed the table in the file.
  std::int64_t rootPage = 0;
  std::int64_t pageSize = 0;
  {
    sqlite3* connection = nullptr;
    // Immutable: read without the write-ahead log's side files, which the tests count.
    const std::string uri = "file:" + file.string() + "?immutable=1";
    ASSERT_EQ(
        sqlite3_open_v2(uri.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
        SQLITE_OK);
    const auto integerOf = [connection](const char* sql) {
      sqlite3_stmt* query = nullptr;
      std::int64_t value = 0;
      if (sqlite3_prepare_v2(connection, sql, -1, &query, nullptr) == SQLITE_OK &&
          sqlite3_step(query) == SQLITE_ROW)
        value = sqlite3_column_int64(query, 0);
      sqlite3_finalize(query);
      return value;
    };
    rootPage = integerOf("SELECT rootpage FROM sqlite_master WHERE name = 'minutes'");
    pageSize = integerOf("PRAGMA page_size");
    sqlite3_close(connection);
  }
  ASSERT_GT(rootPage, 1);
  std::string bytes = readBytes(file);
  const auto pageStart = std::size_t((rootPage - 1) * pageSize);
  ASSERT_GE(bytes.size(), pageStart + std::size_t(pageSize));
  bytes.replace(pageStart + 8, 200, std::string(200, '\xff'));
  writeBytes(file, bytes);
}

}  // namespace files

}  // namespace kvz::testing
