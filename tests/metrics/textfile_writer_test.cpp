#include "metrics/textfile_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/monitor/monitor_test_support.h"

namespace kvz::metrics {
namespace {

namespace fs = std::filesystem;

TEST(TextfileWriter, ReplacesTheFileWholeAndLeavesNothingBeside) {
  testing::TemporaryWorkingDirectory directory;
  const fs::path path = directory.path() / "kvz.prom";
  TextfileWriter writer(QString::fromStdString(path.string()));
  ASSERT_TRUE(writer.write("kvz_outages_total{target=\"a\"} 1\n")) << writer.error().toStdString();
  ASSERT_TRUE(writer.write("kvz_outages_total{target=\"a\"} 2\n")) << writer.error().toStdString();
  EXPECT_EQ(testing::readBytes(path), "kvz_outages_total{target=\"a\"} 2\n");
  EXPECT_TRUE(writer.error().isEmpty());
  // The collector reads every *.prom file of the directory: no temporary file may stay there.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory.path())) ++entries;
  EXPECT_EQ(entries, 1);
  // Readable by the collector, which runs as another user (0666 less the umask).
  EXPECT_NE(fs::status(path).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST(TextfileWriter, FailureIsToldAndKeepsThePreviousVersion) {
  testing::TemporaryWorkingDirectory directory;
  TextfileWriter missing(QString::fromStdString((directory.path() / "none" / "k.prom").string()));
  EXPECT_FALSE(missing.write("x 1\n"));
  EXPECT_FALSE(missing.error().isEmpty());

  // A directory where the file should be: the new version cannot be renamed over it.
  const fs::path path = directory.path() / "kvz.prom";
  fs::create_directory(path);
  TextfileWriter blocked(QString::fromStdString(path.string()));
  EXPECT_FALSE(blocked.write("x 1\n"));
  EXPECT_TRUE(fs::is_directory(path));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory.path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

}  // namespace
}  // namespace kvz::metrics
