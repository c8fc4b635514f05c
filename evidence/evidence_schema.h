#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "evidence/evidence_records.h"

namespace kvz::evidence {

class SqliteConnection;

// kvz.db's mark in its SQLite header (PRAGMA application_id): "KVZD" in ASCII. A file with
// another mark belongs to another program.
inline constexpr std::int32_t kApplicationId = 0x4B565A44;

// One step of the schema: the SQL that takes a database from the version before to `version`
// (PRAGMA user_version). Steps are never edited once released: a change is a new step.
struct SchemaStep {
  int version;
  const char* sql;
};

// Every step, oldest first; the last one's version is the schema this program writes.
std::span<const SchemaStep> schemaSteps();
int currentSchemaVersion();

// Brings a database of our own at `fromVersion` (0: empty) up to the current schema, one
// transaction per step, each setting user_version (and the first, application_id) with its
// tables so that an interrupted migration resumes at the step it did not finish.
void migrate(SqliteConnection& connection, int fromVersion);

// The tables a database of a given version must hold; a database of ours without them is
// damaged.
bool hasTablesOfVersion(SqliteConnection& connection, int version);

// The outages table's kind column: a short word for each kind, NULL while the outage is open.
const char* kindWord(OutageKind kind);
OutageKind kindOfWord(const std::string& word);

// SQL for the known length of a row of `outages` still open (kind NULL), in milliseconds: from
// its detection to the last moment its session was seen (the end of the latest minute written,
// or a later outage event). In a database of the first version, which has no sessions, and for
// an outage whose session is unknown, the latest minute written after its detection bounds it.
std::string openOutageLengthSql(int version);

}  // namespace kvz::evidence
