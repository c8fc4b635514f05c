#include "report/log_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

constexpr std::size_t kLimit = 16;

std::vector<std::string> linesOf(const std::string& bytes) {
  testing::TempDir dir;
  LogFileReader reader(dir.write("kvz.log", bytes), kLimit);
  EXPECT_TRUE(reader.open()) << reader.error();
  std::vector<std::string> lines;
  EXPECT_TRUE(reader.readLines([&lines](std::string_view line) { lines.emplace_back(line); }));
  EXPECT_EQ(reader.bytesRead(), static_cast<std::int64_t>(bytes.size()));
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LogFileReader, SplitsCrLfLines) {
  EXPECT_EQ(linesOf("a\r\nbc\r\n"), (Lines{"a", "bc"}));
}

TEST(LogFileReader, AcceptsBareLineFeeds) {
  EXPECT_EQ(linesOf("a\nbc\n"), (Lines{"a", "bc"}));
}

TEST(LogFileReader, KeepsALastLineWithoutLineEnd) {
  EXPECT_EQ(linesOf("a\r\nunfinished"), (Lines{"a", "unfinished"}));
}

TEST(LogFileReader, SkipsAByteOrderMarkAtTheStartOnly) {
  EXPECT_EQ(linesOf("\xEF\xBB\xBF"
                    "a\r\n\xEF\xBB\xBF"
                    "b\r\n"),
            (Lines{"a",
                   "\xEF\xBB\xBF"
                   "b"}));
}

TEST(LogFileReader, EmptyFileHasNoLine) {
  EXPECT_TRUE(linesOf("").empty());
}

TEST(LogFileReader, BlankLinesAreLinesToo) {
  EXPECT_EQ(linesOf("\r\n\r\n"), (Lines{"", ""}));
}

TEST(LogFileReader, LongLinesAreCutJustPastTheLimit) {
  const std::string longLine(10000, 'x');
  const Lines lines = linesOf("a\r\n" + longLine + "\r\nb\r\n" + longLine);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].size(), kLimit + 1);
  EXPECT_EQ(lines[2], "b");
  EXPECT_EQ(lines[3].size(), kLimit + 1);
}

TEST(LogFileReader, LongLineEndingInCarriageReturnStaysTooLong) {
  const Lines lines = linesOf(std::string(kLimit, 'x') + "\r\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kLimit + 1);
}

TEST(LogFileReader, LinesAcrossTheReadBufferStayWhole) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 200000; ++i) {
    expected.push_back(std::to_string(i));
    bytes += expected.back() + "\r\n";
  }
  EXPECT_EQ(linesOf(bytes), expected);
}

TEST(LogFileReader, MissingFileSaysWhyInFrench) {
  testing::ScopedLocale locale(testing::kFrench);
  testing::TempDir dir;
  LogFileReader reader(dir.file("absent.log"), kLimit);
  EXPECT_FALSE(reader.open());
  EXPECT_NE(reader.error().find("impossible de lire"), std::string::npos) << reader.error();
  EXPECT_NE(reader.error().find("absent.log"), std::string::npos);
}

TEST(LogFileReader, DirectoryIsRefused) {
  testing::TempDir dir;
  LogFileReader reader(dir.file(""), kLimit);
  EXPECT_FALSE(reader.open());
  EXPECT_FALSE(reader.error().empty());
}

}  // namespace
}  // namespace kvz::report
