#include "evidence/evidence_schema.h"

#include <array>
#include <stdexcept>

#include "evidence/sqlite_connection.h"

namespace kvz::evidence {
namespace {

// Moments are UTC milliseconds since 1970. A minute's round trips are whole microseconds in
// INTEGER columns: SQLite stores an integer in as few bytes as it needs (three for up to
// 8.3 s) where a REAL with a fraction takes eight, which keeps a year of minutes near 20 MB.
// The minute's start is its INTEGER PRIMARY KEY, that is the table's rowid: no second index.
constexpr const char* kMinutesAndOutages = R"sql(
CREATE TABLE minutes (
  minute_start INTEGER PRIMARY KEY,
  echoes_sent INTEGER NOT NULL,
  echoes_lost INTEGER NOT NULL,
  round_trip_min_us INTEGER,
  round_trip_median_us INTEGER,
  round_trip_p95_us INTEGER,
  round_trip_max_us INTEGER,
  jitter_us INTEGER,
  gateway_sent INTEGER NOT NULL,
  gateway_lost INTEGER NOT NULL,
  lookup_failures INTEGER NOT NULL
);
CREATE TABLE outages (
  id INTEGER PRIMARY KEY,
  kind TEXT CHECK (kind IN ('outage', 'time-out', 'ongoing-at-stop')),
  detected_down_at INTEGER NOT NULL,
  detected_up_at INTEGER,
  detected_length_ms INTEGER NOT NULL,
  last_answered_sent_at INTEGER,
  first_unanswered_sent_at INTEGER NOT NULL,
  last_unanswered_sent_at INTEGER NOT NULL,
  first_answered_sent_at INTEGER,
  local_network_seconds INTEGER NOT NULL,
  provider_seconds INTEGER NOT NULL,
  name_service_seconds INTEGER NOT NULL
);
CREATE INDEX outages_by_detection ON outages (detected_down_at);
)sql";

// last_seen_at: the end of the latest minute written in the session, or a later outage event;
// after a power cut or a crash, the bound on when the session ended (stopped_at stays NULL).
constexpr const char* kSessions = R"sql(
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  stopped_at INTEGER,
  last_seen_at INTEGER
);
ALTER TABLE outages ADD COLUMN session_id INTEGER REFERENCES sessions (id);
)sql";

// route_without_gateway: 1 when some unanswered probe of the outage went by a route without a
// gateway and was given no cause (its text then says there was no box to ask).
constexpr const char* kRouteWithoutGateway = R"sql(
ALTER TABLE outages ADD COLUMN route_without_gateway INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr std::array kSteps{
    SchemaStep{1, kMinutesAndOutages},
    SchemaStep{2, kSessions},
    SchemaStep{3, kRouteWithoutGateway},
};

bool hasTable(SqliteConnection& connection, const char* name) {
  SqliteStatement query(connection,
                        "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  query.bind(1, std::string_view(name));
  return query.step();
}

}  // namespace

std::span<const SchemaStep> schemaSteps() {
  return kSteps;
}

int currentSchemaVersion() {
  return kSteps.back().version;
}

void migrate(SqliteConnection& connection, int fromVersion) {
  for (const SchemaStep& step : kSteps) {
    if (step.version <= fromVersion) continue;
    SqliteTransaction transaction(connection);
    connection.execute(step.sql);
    if (step.version == 1) {
      connection.execute("PRAGMA application_id = " + std::to_string(kApplicationId));
    }
    connection.execute("PRAGMA user_version = " + std::to_string(step.version));
    transaction.commit();
  }
}

bool hasTablesOfVersion(SqliteConnection& connection, int version) {
  if (version >= 1 && !(hasTable(connection, "minutes") && hasTable(connection, "outages"))) {
    return false;
  }
  return version < 2 || hasTable(connection, "sessions");
}

const char* kindWord(OutageKind kind) {
  switch (kind) {
    case OutageKind::Outage:
      return "outage";
    case OutageKind::TimeOut:
      return "time-out";
    case OutageKind::OngoingAtStop:
      return "ongoing-at-stop";
  }
  throw std::invalid_argument("unknown outage kind");
}

OutageKind kindOfWord(const std::string& word) {
  if (word == "time-out") return OutageKind::TimeOut;
  if (word == "ongoing-at-stop") return OutageKind::OngoingAtStop;
  return OutageKind::Outage;
}

std::string openOutageLengthSql(int version) {
  const std::string lastMinuteEnd =
      "(SELECT MAX(minute_start) + 60000 FROM minutes"
      " WHERE minute_start >= outages.detected_down_at - 60000)";
  const std::string lastSeen = version >= 2 ? "COALESCE((SELECT last_seen_at FROM sessions"
                                              " WHERE sessions.id = outages.session_id), " +
                                                  lastMinuteEnd + ")"
                                            : lastMinuteEnd;
  // MAX with several arguments is NULL when one is: COALESCE keeps the length known at opening
  // when nothing was seen after it.
  return "MAX(outages.detected_length_ms, COALESCE(" + lastSeen +
         " - outages.detected_down_at, 0))";
}

}  // namespace kvz::evidence
