#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "evidence/evidence_records.h"
#include "evidence/evidence_store.h"

namespace kvz::testing {

// The messages a store sends its owner, received on the test's thread as the GUI's would be.
class ReportedProblems {
 public:
  evidence::EvidenceStore::ProblemReport report() {
    return [this](const QString& message) { messages_.push_back(message); };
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
  return std::make_tuple(int(o.kind), o.detectedDownAt, o.detectedUpAt, o.detectedLengthMs,
                         o.lastAnsweredSentAt, o.firstUnansweredSentAt, o.lastUnansweredSentAt,
                         o.firstAnsweredSentAt, o.localNetworkSeconds, o.providerSeconds,
                         o.nameServiceSeconds);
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

}  // namespace kvz::testing
