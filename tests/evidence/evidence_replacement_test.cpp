// Another file put in kvz.db's place (a backup restored over it, a sync tool's copy, a mistake),
// while the monitor writes it or while it is stopped with its write-ahead log left by a kill:
// the file put there is never written, nor given a log that is not its own; it is set aside and
// said once, and the monitor's records go on in a new kvz.db.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "evidence/evidence_reader.h"
#include "evidence/evidence_store.h"
#include "tests/evidence/evidence_test_support.h"
#include "tests/support/file_bytes.h"

namespace kvz::evidence {
namespace {

using testing::filesIn;
using testing::integrityOf;
using testing::kAll;
using testing::kMidnight;
using testing::minuteAt;
using testing::readBytes;

// The replacements, each made at `file` outside the monitor's folder and then renamed over
// kvz.db, as a restore or a sync tool does.
struct Replacement {
  const char* name;
  std::function<void(const std::filesystem::path& file)> make;
  bool oursAndValid;  // an older kvz.db: used as it is when found at a start
};

// A valid kvz.db of an earlier day, with two minutes and a clean stop.
void olderDatabase(const std::filesystem::path& file) {
  EvidenceStore store(file, nullptr, [](const QString&) {});
  store.sessionStarted(kMidnight - 86'400'000);
  store.minuteClosed(minuteAt(kMidnight - 86'400'000));
  store.minuteClosed(minuteAt(kMidnight - 86'340'000));
  store.sessionStopped(kMidnight - 86'280'000);
}

void garbage(const std::filesystem::path& file) {
  std::string bytes;
  for (int i = 0; i < 20'480; ++i) bytes += char((i * 131 + 7) % 251);
  testing::files::writeBytes(file, bytes);
}

void anotherProgramsDatabase(const std::filesystem::path& file) {
  testing::RawDatabase(file).execute(
      "PRAGMA application_id = 1234; CREATE TABLE contacts (name TEXT);"
      "INSERT INTO contacts VALUES ('box');");
}

class ReplacementTest : public ::testing::TestWithParam<Replacement> {
 protected:
  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }
  std::unique_ptr<EvidenceStore> openStore() {
    return std::make_unique<EvidenceStore>(database(), problems_.context(), problems_.report());
  }
  // The replacement made elsewhere; its bytes.
  std::string makeReplacement() {
    GetParam().make(elsewhere_.path() / "kvz.db");
    return readBytes(elsewhere_.path() / "kvz.db");
  }
  void putInPlace() { std::filesystem::rename(elsewhere_.path() / "kvz.db", database()); }
  // The files set aside ("….écarté", with or without a suffix of SQLite's).
  std::vector<std::string> setAside() const {
    std::vector<std::string> names;
    for (const auto& name : filesIn(folder_.path()))
      if (name.find(".écarté") != std::string::npos) names.push_back(name);
    return names;
  }

  testing::TempDir folder_;
  testing::TempDir elsewhere_;
  testing::ReportedProblems problems_;
};

TEST_P(ReplacementTest, WhileRunningTheFileIsSetAsideIntactAndTheSessionGoesOnInANewOne) {
  const std::string replacement = makeReplacement();
  {
    auto store = openStore();
    store->sessionStarted(kMidnight);
    store->minuteClosed(minuteAt(kMidnight));
    store->minuteClosed(minuteAt(kMidnight + 60'000));
    store->flush();
    putInPlace();
    store->minuteClosed(minuteAt(kMidnight + 120'000));
    store->minuteClosed(minuteAt(kMidnight + 180'000));
    store->sessionStopped(kMidnight + 240'000);
  }
  // Closed cleanly: neither the replaced file's log nor the new one's is left behind.
  EXPECT_FALSE(std::filesystem::exists(database().string() + "-wal"));

  const auto aside = setAside();
  ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(filesIn(folder_.path()));
  EXPECT_EQ(readBytes(folder_.path() / aside[0]), replacement) << "not a byte written to it";
  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("remplacé"))) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(aside[0]))) << messages[0].toStdString();

  // Every minute of the session, before and after the replacement, in the new kvz.db.
  EXPECT_EQ(integrityOf(database()), "ok");
  const EvidenceReader reader(database());
  EXPECT_EQ(reader.minutes(0, kAll).size(), 4u);
  const auto sessions = reader.sessions(0, kAll);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].stoppedAt, kMidnight + 240'000);
}

// A kill leaves the session's log beside kvz.db; the replacement is then put in place before
// the next start. The log is not the replacement's: it is never replayed into it.
TEST_P(ReplacementTest, WhileStoppedAfterAKillTheLeftLogIsNotAppliedToIt) {
  EXPECT_EXIT(
      {
        EvidenceStore store(database(), nullptr, [](const QString&) {});
        store.sessionStarted(kMidnight);
        for (int minute = 0; minute < 5; ++minute)
          store.minuteClosed(minuteAt(kMidnight + minute * 60'000));
        store.flush();
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_TRUE(std::filesystem::exists(database().string() + "-wal"));
  const std::string replacement = makeReplacement();
  putInPlace();

  {
    auto store = openStore();
    store->sessionStarted(kMidnight + 3'600'000);
    store->minuteClosed(minuteAt(kMidnight + 3'600'000));
    store->sessionStopped(kMidnight + 3'660'000);
  }

  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u) << "said once";
  const auto aside = setAside();
  ASSERT_FALSE(aside.empty());
  if (GetParam().oursAndValid) {
    // The restored database is used, as found: its two minutes and the new one, none of the
    // killed session's; the log alone is set aside.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("kvz.db-wal"))) << messages[0].toStdString();
    EXPECT_EQ(integrityOf(database()), "ok");
    const EvidenceReader reader(database());
    EXPECT_EQ(reader.minutes(0, kAll).size(), 3u);
    EXPECT_EQ(reader.sessions(0, kAll).size(), 2u);
  } else {
    std::string asideFile;
    for (const auto& name : aside)
      if (name.ends_with(".écarté")) asideFile = name;
    ASSERT_FALSE(asideFile.empty()) << ::testing::PrintToString(aside);
    EXPECT_EQ(readBytes(folder_.path() / asideFile), replacement) << "not a byte written to it";
    const EvidenceReader reader(database());
    EXPECT_EQ(reader.minutes(0, kAll).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(PutInKvzDbsPlace, ReplacementTest,
                         ::testing::Values(Replacement{"OlderValidDatabase", olderDatabase, true},
                                           Replacement{"Garbage", garbage, false},
                                           Replacement{"AnotherProgramsDatabase",
                                                       anotherProgramsDatabase, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// kvz.db deleted or moved away while the monitor writes it: made again, with the session's
// records so far, and said once.
TEST(DatabaseTakenAway, IsMadeAgainWithTheSessionsRecords) {
  testing::TempDir folder;
  testing::ReportedProblems problems;
  const std::filesystem::path database = folder.path() / "kvz.db";
  {
    EvidenceStore store(database, problems.context(), problems.report());
    store.sessionStarted(kMidnight);
    store.minuteClosed(minuteAt(kMidnight));
    store.flush();
    std::filesystem::rename(database, folder.path() / "mailed.db");
    store.minuteClosed(minuteAt(kMidnight + 60'000));
    store.sessionStopped(kMidnight + 120'000);
  }
  ASSERT_EQ(problems.delivered().size(), 1u);
  const EvidenceReader reader(database);
  EXPECT_EQ(reader.minutes(0, kAll).size(), 2u);
}

}  // namespace
}  // namespace kvz::evidence
