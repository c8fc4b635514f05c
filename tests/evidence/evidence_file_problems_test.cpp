// kvz.db when the file at its place is not what it should be, or the system refuses it: the
// monitor goes on, says so once, and never overwrites a file that is not its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <limits>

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
using testing::outageAt;
using testing::readBytes;

// A whole session of the monitor's calls, as the recorder makes them: none may throw or block
// for long, whatever became of the database.
void monitorOneSession(EvidenceSink& sink) {
  sink.sessionStarted(kMidnight);
  sink.minuteClosed(minuteAt(kMidnight));
  OutageRecord outage = outageAt(kMidnight + 70'000);
  sink.outageOpened(outage);
  outage.kind = OutageKind::TimeOut;
  outage.detectedUpAt = outage.detectedDownAt + 4'000;
  outage.detectedLengthMs = 4'000;
  outage.firstAnsweredSentAt = outage.detectedDownAt + 3'600;
  outage.unansweredSeconds.add(OutageCause::Provider, 4);
  sink.outageClosed(outage);
  sink.minuteClosed(minuteAt(kMidnight + 60'000));
  sink.sessionStopped(kMidnight + 120'000);
}

class EvidenceFileProblemsTest : public ::testing::Test {
 protected:
  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }
  std::unique_ptr<EvidenceStore> openStore() {
    return std::make_unique<EvidenceStore>(database(), problems_.context(), problems_.report());
  }

  testing::TempDir folder_;
  testing::ReportedProblems problems_;
};

// --- A file that is not ours, or damaged: set aside, never overwritten --------------------------

struct SetAsideCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* said;  // what the message says the file was
};

class SetAsideTest : public EvidenceFileProblemsTest,
                     public ::testing::WithParamInterface<SetAsideCase> {};

TEST_P(SetAsideTest, FileIsRenamedIntactBesideANewDatabaseAndSaidOnce) {
  GetParam().make(database());
  const std::string originalBytes = readBytes(database());
  const bool hadLog = std::filesystem::exists(database().string() + "-wal");
  const std::string originalLog = hadLog ? readBytes(database().string() + "-wal") : "";

  monitorOneSession(*openStore());

  std::filesystem::path aside;
  for (const auto& name : filesIn(folder_.path())) {
    if (name.starts_with("kvz.db.") && name.ends_with(".écarté")) aside = folder_.path() / name;
  }
  ASSERT_FALSE(aside.empty()) << ::testing::PrintToString(filesIn(folder_.path()));
  EXPECT_EQ(readBytes(aside), originalBytes);
  if (hadLog) {
    EXPECT_EQ(readBytes(aside.string() + "-wal"), originalLog);
  }

  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(database().string())));
  EXPECT_TRUE(messages[0].contains(QString::fromUtf8(GetParam().said)))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(aside.filename().string())))
      << messages[0].toStdString();

  // The new database took the session's records.
  EXPECT_EQ(integrityOf(database()), "ok");
  const EvidenceReader reader(database());
  EXPECT_EQ(reader.minutes(0, kAll).size(), 2u);
  EXPECT_EQ(reader.outages(0, kAll).size(), 1u);
}

// A file set aside keeps its log: the rows another program had only there are still readable
// under the new name.
TEST_F(EvidenceFileProblemsTest, ForeignDatabaseKeepsItsLogWhenSetAside) {
  testing::files::anotherProgramsMarkedDatabase(database());
  monitorOneSession(*openStore());
  for (const auto& name : filesIn(folder_.path())) {
    if (!name.ends_with(".écarté")) continue;
    testing::RawDatabase aside(folder_.path() / name, SQLITE_OPEN_READONLY);
    EXPECT_EQ(aside.value("SELECT name FROM contacts"), "box");
    return;
  }
  ADD_FAILURE() << "nothing set aside";
}

TEST_F(EvidenceFileProblemsTest, TwoFilesSetAsideTheSameSecondKeepBoth) {
  testing::files::notSqlite(database());
  openStore()->flush();
  testing::files::notSqlite(database());
  openStore()->flush();
  int setAside = 0;
  for (const auto& name : filesIn(folder_.path())) setAside += name.ends_with(".écarté");
  EXPECT_EQ(setAside, 2);
  EXPECT_EQ(problems_.delivered().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    FoundAtTheDatabasesPlace, SetAsideTest,
    ::testing::Values(
        SetAsideCase{"TextFileOfThatName", testing::files::notSqlite,
                     "n'est pas une base de données SQLite"},
        SetAsideCase{"AnotherProgramsMarkedDatabase", testing::files::anotherProgramsMarkedDatabase,
                     "d'une autre application"},
        SetAsideCase{"UnmarkedDatabaseWithOtherTables", testing::files::unmarkedForeignDatabase,
                     "d'une autre application"},
        SetAsideCase{"OursWithDamagedPages", testing::files::oursWithDamagedPages, "endommagée"},
        SetAsideCase{"OursWithoutItsTables", testing::files::oursWithoutItsTables, "endommagée"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A database of a newer KVZ: left as it is --------------------------------------------------

TEST_F(EvidenceFileProblemsTest, NewerSchemaIsNeitherMovedNorWrittenAndSaidOnce) {
  testing::files::oursOfANewerSchema(database());
  const std::string originalBytes = readBytes(database());
  const auto originalFiles = filesIn(folder_.path());

  monitorOneSession(*openStore());

  EXPECT_EQ(readBytes(database()), originalBytes);
  EXPECT_EQ(filesIn(folder_.path()), originalFiles);
  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("plus récente")) << messages[0].toStdString();
}

// --- A database the system refuses: said once, monitoring goes on --------------------------------

struct RefusedCase {
  const char* name;
  // Prepares the folder; runs with the test's own (possibly root) rights.
  std::function<void(const std::filesystem::path& folder)> prepare;
  const char* reason;  // as the message says it
};

class RefusedDatabaseTest : public EvidenceFileProblemsTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDatabaseTest, SaidOnceAndMonitoringGoesOn) {
  GetParam().prepare(folder_.path());
  const auto originalFiles = filesIn(folder_.path());
  {
    testing::OrdinaryUserFileAccess ordinaryUser;
    auto store = openStore();
    // Two sessions' worth of calls: the second must not repeat the message.
    EXPECT_NO_THROW(monitorOneSession(*store));
    EXPECT_NO_THROW(monitorOneSession(*store));
  }
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(filesIn(folder_.path()), originalFiles);
  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith("Impossible d'ouvrir la base de données « " +
                                     QString::fromStdString(database().string()) + " »"))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(QString::fromUtf8(GetParam().reason)))
      << messages[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Folder, RefusedDatabaseTest,
    ::testing::Values(
        RefusedCase{"ReadOnlyWithoutDatabase", testing::makeReadOnly, "dossier en lecture seule"},
        // The file itself may be written, but its write-ahead log cannot be made beside it.
        RefusedCase{"ReadOnlyWithAWritableDatabase",
                    [](const std::filesystem::path& folder) {
                      {
                        auto opening = EvidenceDatabase::open(folder / "kvz.db");
                        ASSERT_TRUE(opening.database);
                      }
                      std::filesystem::permissions(folder / "kvz.db",
                                                   std::filesystem::perms::all &
                                                       ~std::filesystem::perms::owner_exec &
                                                       ~std::filesystem::perms::group_exec &
                                                       ~std::filesystem::perms::others_exec);
                      testing::makeReadOnly(folder);
                    },
                    "dossier en lecture seule"},
        RefusedCase{"DirectoryOfTheDatabasesName",
                    [](const std::filesystem::path& folder) {
                      std::filesystem::create_directory(folder / "kvz.db");
                      std::filesystem::permissions(folder, std::filesystem::perms::all);
                    },
                    "c'est un dossier"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file system refuses writes after a good opening (here the file-size limit, which fails a
// write as a full disk does): said once, the minutes meanwhile are lost, and writing resumes by
// itself once the file system takes writes again.
TEST_F(EvidenceFileProblemsTest, RefusedWritesAreSaidOnceAndWritingResumesAfterwards) {
  auto store = openStore();
  store->sessionStarted(kMidnight);
  store->minuteClosed(minuteAt(kMidnight));
  store->flush();

  // Over the limit, write() fails with EFBIG once SIGXFSZ (which would kill the process) is
  // ignored.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit none = previous;
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_FSIZE, &none);
  for (int minute = 1; minute <= 3; ++minute) {
    store->minuteClosed(minuteAt(kMidnight + minute * 60'000));
  }
  store->flush();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  store->minuteClosed(minuteAt(kMidnight + 4 * 60'000));
  store->sessionStopped(kMidnight + 5 * 60'000);
  store.reset();

  const auto& messages = problems_.delivered();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith("Impossible d'écrire dans la base de données"))
      << messages[0].toStdString();
  EXPECT_EQ(integrityOf(database()), "ok");
  const EvidenceReader reader(database());
  const auto minutes = reader.minutes(0, kAll);
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(minutes[0].minuteStart, kMidnight);
  EXPECT_EQ(minutes[1].minuteStart, kMidnight + 4 * 60'000);
  const auto sessions = reader.sessions(0, kAll);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].stoppedAt, kMidnight + 5 * 60'000);
}

}  // namespace
}  // namespace kvz::evidence
