// kvz-report's reading of kvz.db when the file is not one it can use: a typed error with a
// French sentence naming the file, and the file left exactly as it was.
#include "evidence/evidence_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/evidence/evidence_test_support.h"
#include "tests/support/file_bytes.h"

namespace kvz::evidence {
namespace {

using testing::kAll;

struct RefusedFileCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  EvidenceError::Problem problem;
  const char* said;
};

class ReaderRefusesTest : public ::testing::TestWithParam<RefusedFileCase> {
 protected:
  testing::TempDir folder_;
};

TEST_P(ReaderRefusesTest, WithATypedErrorAndTheFileUntouched) {
  const std::filesystem::path database = folder_.path() / "kvz.db";
  GetParam().make(database);
  const auto filesBefore = testing::filesIn(folder_.path());
  const std::string bytesBefore =
      std::filesystem::is_regular_file(database) ? testing::readBytes(database) : "";
  try {
    const EvidenceReader reader(database);
    reader.minutes(0, kAll);
    reader.outages(0, kAll);
    reader.sessions(0, kAll);
    ADD_FAILURE() << "read without an error";
  } catch (const EvidenceError& error) {
    EXPECT_EQ(error.problem(), GetParam().problem);
    const std::string message = error.what();
    EXPECT_NE(message.find("« " + database.string() + " »"), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().said), std::string::npos) << message;
  }
  if (!bytesBefore.empty()) {
    EXPECT_EQ(testing::readBytes(database), bytesBefore);
  }
  // SQLite's own companions aside: even a read-only connection makes the write-ahead log's
  // index (and an empty log) beside a database in WAL mode, and they are no change to it.
  auto filesAfter = testing::filesIn(folder_.path());
  std::erase_if(filesAfter, [](const std::string& name) {
    return name == "kvz.db-wal" || name == "kvz.db-shm";
  });
  EXPECT_EQ(filesAfter, filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    FileAtTheGivenPlace, ReaderRefusesTest,
    ::testing::Values(
        RefusedFileCase{"Missing", [](const auto&) {}, EvidenceError::Problem::Missing,
                        "n'existe pas"},
        RefusedFileCase{"Directory",
                        [](const auto& file) { std::filesystem::create_directory(file); },
                        EvidenceError::Problem::Unreadable, "c'est un dossier"},
        RefusedFileCase{"TextFile", testing::files::notSqlite, EvidenceError::Problem::Foreign,
                        "n'est pas une base de données de KVZ"},
        RefusedFileCase{"AnotherProgramsDatabase", testing::files::unmarkedForeignDatabase,
                        EvidenceError::Problem::Foreign, "n'est pas une base de données de KVZ"},
        RefusedFileCase{"OursWithoutItsTables", testing::files::oursWithoutItsTables,
                        EvidenceError::Problem::Damaged, "est endommagée"},
        RefusedFileCase{"OursWithDamagedPages", testing::files::oursWithDamagedPages,
                        EvidenceError::Problem::Damaged, "est endommagée"},
        RefusedFileCase{"NewerSchema", testing::files::oursOfANewerSchema,
                        EvidenceError::Problem::Newer, "mettez kvz-report à jour"}),
    [](const auto& info) { return std::string(info.param.name); });

// A chart's reader trusts the file on its header and opens it at once; the damaged pages are
// said, as damage, when a reading meets them, and the file is left as it was.
TEST(ReaderTest, TrustingTheHeaderSaysDamagedPagesWhenItReadsThem) {
  testing::TempDir folder;
  const std::filesystem::path database = folder.path() / "kvz.db";
  testing::files::oursWithDamagedPages(database);
  const std::string bytesBefore = testing::readBytes(database);
  const EvidenceReader reader(database, PageCheck::HeaderOnly);
  try {
    reader.compactMinutes(0, kAll);
    ADD_FAILURE() << "the damaged minutes were read without a word";
  } catch (const EvidenceError& error) {
    EXPECT_EQ(error.problem(), EvidenceError::Problem::Damaged);
    EXPECT_NE(std::string(error.what()).find("est endommagée"), std::string::npos) << error.what();
  }
  EXPECT_EQ(testing::readBytes(database), bytesBefore);
}

// kvz-watch's database read by another user, or a copy on read-only media: the reader cannot
// make the log's index beside it, and reads it all the same. The folder's name has the bytes a
// SQLite URI gives meaning to.
TEST(ReaderTest, ReadsAClosedDatabaseInAFolderItCannotWrite) {
  testing::TempDir scratch;
  const std::filesystem::path folder = scratch.path() / "relevés ?#% box";
  std::filesystem::create_directory(folder);
  {
    auto opening = EvidenceDatabase::open(folder / "kvz.db");
    ASSERT_TRUE(opening.database);
    opening.database->startSession(1'000'000);
    MinuteRecord minute;
    minute.minuteStart = 960'000;
    minute.echoesSent = 60;
    opening.database->writeMinute(minute);
    opening.database->stopSession(1'020'000);
  }
  testing::makeReadOnly(scratch.path());
  testing::makeReadOnly(folder);
  const auto filesBefore = testing::filesIn(folder);
  {
    testing::OrdinaryUserFileAccess ordinaryUser;
    const EvidenceReader reader(folder / "kvz.db");
    EXPECT_EQ(reader.minutes(0, kAll).size(), 1u);
    EXPECT_EQ(reader.sessions(0, kAll).size(), 1u);
  }
  EXPECT_EQ(testing::filesIn(folder), filesBefore);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::filesystem::permissions(scratch.path(), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kvz::evidence
