#include "evidence/evidence_reader.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "evidence/database_file_check.h"
#include "evidence/evidence_error.h"
#include "evidence/evidence_messages.h"
#include "evidence/evidence_schema.h"
#include "evidence/sqlite_connection.h"

namespace kvz::evidence {
namespace {

std::optional<double> milliseconds(const SqliteStatement& row, int column) {
  const auto microseconds = row.optionalInteger(column);
  if (!microseconds) return std::nullopt;
  return double(*microseconds) / 1000.0;
}

// A database in WAL mode needs its log's index (kvz.db-shm) even to be read, and SQLite makes it
// when missing: in a folder the reader cannot write (kvz-watch's, read by another user; a copy
// on read-only media) that fails. When moreover there is no log beside the database, nothing
// writes to it (a writer makes the log first, and could not here either) and everything
// committed is in the file: it is then read as immutable, without the index or any lock.
bool nobodyCanWrite(const std::filesystem::path& database) {
  const std::filesystem::path folder = database.has_parent_path() ? database.parent_path() : ".";
  std::error_code error;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0 &&
         !std::filesystem::exists(database.string() + "-wal", error);
}

// "file:" and the path with every byte but the plainest percent-encoded, as SQLite's URI
// filenames take it ('?' and '#' would otherwise end the path).
std::string immutableUri(const std::filesystem::path& database) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char byte : std::filesystem::absolute(database).string()) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '/' || byte == '.' || byte == '_' ||
                       byte == '-';
    if (plain) {
      uri += char(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

struct EvidenceReader::Connection {
  std::filesystem::path file;
  std::unique_ptr<SqliteConnection> sqlite;
  int version = 0;
  // Prepared at their first use and kept for the next: a chart's reader reads again and again.
  std::unique_ptr<SqliteStatement> compactMinutes;
  std::unique_ptr<SqliteStatement> compactMinuteCount;

  SqliteStatement& prepared(std::unique_ptr<SqliteStatement>& statement, std::string_view sql) {
    if (!statement) statement = std::make_unique<SqliteStatement>(*sqlite, sql);
    statement->reset();
    return *statement;
  }

  // A failure met while reading: damage in what was written since the opening's check, or the
  // system refusing.
  [[noreturn]] void fail(const SqliteFailure& failure) const {
    if (failure.primaryCode() == SQLITE_CORRUPT || failure.primaryCode() == SQLITE_NOTADB) {
      throw EvidenceError(EvidenceError::Problem::Damaged, damagedMessage(file));
    }
    throw EvidenceError(EvidenceError::Problem::Unreadable,
                        unreadableMessage(file, reasonText(failure)));
  }
};

EvidenceReader::EvidenceReader(const std::filesystem::path& database, PageCheck check)
    : connection_(std::make_unique<Connection>()) {
  connection_->file = database;
  std::error_code error;
  const auto status = std::filesystem::status(database, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw EvidenceError(EvidenceError::Problem::Missing, missingMessage(database));
  }
  if (status.type() == std::filesystem::file_type::directory) {
    throw EvidenceError(EvidenceError::Problem::Unreadable,
                        unreadableMessage(database, reasonTextForErrno(EISDIR)));
  }
  try {
    connection_->sqlite = nobodyCanWrite(database)
                              ? std::make_unique<SqliteConnection>(
                                    immutableUri(database), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
                              : std::make_unique<SqliteConnection>(database, SQLITE_OPEN_READONLY);
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
  // The monitor may be writing; a checkpoint it runs can hold the log's index for a moment.
  connection_->sqlite->execute("PRAGMA busy_timeout = 5000");
  // SQLite's default cache (2 MB) would only hold pages read once, in kvz-watch's memory while
  // it makes a download.
  limitPageCache(*connection_->sqlite);
  const FileInspection inspection = inspectConnection(*connection_->sqlite, check);
  switch (inspection.verdict) {
    case FileVerdict::Ours:
      connection_->version = inspection.version;
      return;
    case FileVerdict::Newer:
      throw EvidenceError(
          EvidenceError::Problem::Newer,
          newerForReportMessage(database, inspection.version, currentSchemaVersion()));
    case FileVerdict::Damaged:
      throw EvidenceError(EvidenceError::Problem::Damaged, damagedMessage(database));
    case FileVerdict::Unreadable:
      throw EvidenceError(EvidenceError::Problem::Unreadable,
                          unreadableMessage(database, inspection.reason));
    case FileVerdict::Absent:
    case FileVerdict::Empty:
    case FileVerdict::NotSqlite:
    case FileVerdict::Foreign:
      break;
  }
  throw EvidenceError(EvidenceError::Problem::Foreign, foreignMessage(database));
}

EvidenceReader::~EvidenceReader() = default;

std::vector<MinuteRecord> EvidenceReader::minutes(UnixMs from, UnixMs to) const {
  std::vector<MinuteRecord> minutes;
  // A year is half a million rows: counted first (a walk of the key only) so the vector is
  // filled in place rather than copied at every doubling.
  minutes.reserve(std::size_t(minuteCount(from, to)));
  forEachMinute(from, to, [&minutes](const MinuteRecord& minute) { minutes.push_back(minute); });
  return minutes;
}

std::int64_t EvidenceReader::minuteCount(UnixMs from, UnixMs to) const {
  return countBetween("SELECT count(*) FROM minutes WHERE minute_start >= ?1 AND minute_start < ?2",
                      from, to);
}

std::int64_t EvidenceReader::countBetween(const char* query, UnixMs from, UnixMs to) const {
  try {
    SqliteStatement count(*connection_->sqlite, query);
    count.bind(1, from).bind(2, to);
    return count.step() ? count.integer(0) : 0;
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
}

std::vector<CompactMinute> EvidenceReader::compactMinutes(UnixMs from, UnixMs to) const {
  std::vector<CompactMinute> minutes;
  const auto clampedCount = [](std::int64_t value) {
    return std::uint16_t(std::clamp<std::int64_t>(value, 0, 0xFFFF));
  };
  const auto microseconds = [](const SqliteStatement& row, int column) {
    if (row.isNull(column)) return CompactMinute::kNoRoundTrip;
    return std::uint32_t(
        std::clamp<std::int64_t>(row.integer(column), 0, CompactMinute::kNoRoundTrip - 1));
  };
  try {
    SqliteStatement& count = connection_->prepared(
        connection_->compactMinuteCount,
        "SELECT count(*) FROM minutes WHERE minute_start >= ?1 AND minute_start < ?2");
    count.bind(1, from).bind(2, to);
    minutes.reserve(std::size_t(count.step() ? count.integer(0) : 0));
    count.reset();
    SqliteStatement& query = connection_->prepared(
        connection_->compactMinutes,
        "SELECT minute_start, echoes_sent, echoes_lost, round_trip_min_us,"
        " round_trip_median_us, round_trip_p95_us, round_trip_max_us, gateway_lost,"
        " lookup_failures FROM minutes WHERE minute_start >= ?1 AND minute_start < ?2"
        " ORDER BY minute_start");
    query.bind(1, from).bind(2, to);
    while (query.step()) {
      CompactMinute& minute = minutes.emplace_back();
      minute.minuteNumber = CompactMinute::numberOf(query.integer(0));
      minute.echoesSent = clampedCount(query.integer(1));
      minute.echoesLost = clampedCount(query.integer(2));
      minute.roundTripMinUs = microseconds(query, 3);
      minute.roundTripMedianUs = microseconds(query, 4);
      minute.roundTripP95Us = microseconds(query, 5);
      minute.roundTripMaxUs = microseconds(query, 6);
      minute.gatewayLost = clampedCount(query.integer(7));
      minute.lookupFailures = clampedCount(query.integer(8));
    }
    query.reset();
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
  return minutes;
}

void EvidenceReader::releaseMemory() const {
  try {
    connection_->sqlite->execute("PRAGMA shrink_memory");
  } catch (const SqliteFailure&) {
    // Only memory kept a little longer.
  }
}

void EvidenceReader::limitCache(int kib) const {
  limitPageCache(*connection_->sqlite, kib);
}

void EvidenceReader::forEachMinute(UnixMs from, UnixMs to,
                                   const std::function<void(const MinuteRecord&)>& visit) const {
  try {
    SqliteStatement query(*connection_->sqlite,
                          "SELECT minute_start, echoes_sent, echoes_lost, round_trip_min_us,"
                          " round_trip_median_us, round_trip_p95_us, round_trip_max_us,"
                          " jitter_us, gateway_sent, gateway_lost, lookup_failures"
                          " FROM minutes WHERE minute_start >= ?1 AND minute_start < ?2"
                          " ORDER BY minute_start");
    query.bind(1, from).bind(2, to);
    MinuteRecord minute;
    while (query.step()) {
      minute.minuteStart = query.integer(0);
      minute.echoesSent = int(query.integer(1));
      minute.echoesLost = int(query.integer(2));
      minute.roundTripMinMs = milliseconds(query, 3);
      minute.roundTripMedianMs = milliseconds(query, 4);
      minute.roundTripP95Ms = milliseconds(query, 5);
      minute.roundTripMaxMs = milliseconds(query, 6);
      minute.jitterMs = milliseconds(query, 7);
      minute.gatewaySent = int(query.integer(8));
      minute.gatewayLost = int(query.integer(9));
      minute.lookupFailures = int(query.integer(10));
      visit(minute);
    }
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
}

std::int64_t EvidenceReader::outageCountWithoutTimeOuts(UnixMs from, UnixMs to) const {
  return countBetween(
      "SELECT count(*) FROM outages WHERE detected_down_at >= ?1 AND detected_down_at < ?2"
      " AND (kind IS NULL OR kind <> 'time-out')",
      from, to);
}

std::vector<OutageRecord> EvidenceReader::outages(UnixMs from, UnixMs to) const {
  std::vector<OutageRecord> outages;
  forEachOutage(from, to, [&outages](const OutageRecord& outage) { outages.push_back(outage); });
  return outages;
}

void EvidenceReader::forEachOutage(UnixMs from, UnixMs to,
                                   const std::function<void(const OutageRecord&)>& visit) const {
  try {
    // An outage still open is either going on now (the monitor is running) or was left by a
    // run that ended without closing it and has not been reopened since: both are ongoing at
    // the time of the file, with the length known so far, as the monitor's next opening will
    // record it.
    SqliteStatement query(
        *connection_->sqlite,
        "SELECT id, kind, detected_down_at, detected_up_at,"
        " CASE WHEN kind IS NULL THEN " +
            openOutageLengthSql(connection_->version) +
            " ELSE detected_length_ms END,"
            " last_answered_sent_at, first_unanswered_sent_at, last_unanswered_sent_at,"
            " first_answered_sent_at, local_network_seconds, provider_seconds,"
            " name_service_seconds, " +
            std::string(connection_->version >= 3 ? "route_without_gateway" : "0") +
            " FROM outages WHERE detected_down_at >= ?1 AND detected_down_at < ?2"
            " ORDER BY detected_down_at, id");
    query.bind(1, from).bind(2, to);
    OutageRecord outage;
    while (query.step()) {
      outage.unansweredSeconds = {};
      outage.id = query.integer(0);
      outage.kind = query.isNull(1) ? OutageKind::OngoingAtStop : kindOfWord(query.text(1));
      outage.detectedDownAt = query.integer(2);
      outage.detectedUpAt = query.optionalInteger(3);
      outage.detectedLengthMs = query.integer(4);
      outage.lastAnsweredSentAt = query.optionalInteger(5);
      outage.firstUnansweredSentAt = query.integer(6);
      outage.lastUnansweredSentAt = query.integer(7);
      outage.firstAnsweredSentAt = query.optionalInteger(8);
      outage.unansweredSeconds.add(OutageCause::LocalNetwork, query.integer(9));
      outage.unansweredSeconds.add(OutageCause::Provider, query.integer(10));
      outage.unansweredSeconds.add(OutageCause::NameService, query.integer(11));
      outage.routeWithoutGateway = query.integer(12) != 0;
      visit(outage);
    }
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
}

std::vector<SessionRecord> EvidenceReader::sessions(UnixMs from, UnixMs to) const {
  std::vector<SessionRecord> sessions;
  // The first version of the schema kept no sessions.
  if (connection_->version < 2) return sessions;
  try {
    SqliteStatement query(*connection_->sqlite,
                          "SELECT id, started_at, stopped_at, last_seen_at FROM sessions"
                          " WHERE started_at >= ?1 AND started_at < ?2 ORDER BY started_at, id");
    query.bind(1, from).bind(2, to);
    while (query.step()) {
      SessionRecord& session = sessions.emplace_back();
      session.id = query.integer(0);
      session.startedAt = query.integer(1);
      session.stoppedAt = query.optionalInteger(2);
      session.lastSeenAt = query.optionalInteger(3);
    }
  } catch (const SqliteFailure& failure) {
    connection_->fail(failure);
  }
  return sessions;
}

}  // namespace kvz::evidence
