/*
 * Feeds LogFileReader files, a device and pipes, and checks the lines that come out or the
 * refusal. The line-splitting tests go through linesOf, which writes the given bytes to a
 * temporary kvz.log, opens it and collects its lines; the refusals run as one parameterized suite
 * over RefusedFile. open() comes first, readLines() only once it has succeeded, and error() is
 * read for the reason of a failure.
 */
#include "report/log_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

// In bytes. A longer line arrives as 17 bytes, which tells it apart from one of exactly 16.
constexpr std::size_t kLimit = 16;

// Uses EXPECT because gtest's ASSERT macros return without a value, which only a void function
// allows. bytesRead() must equal the whole input: line ends, a skipped byte order mark and the
// dropped part of a long line count too.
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
  // The literals are split after \xBF because a hex escape takes in every hex digit that follows,
  // and a and b are hex digits.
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
  // Two line ends give two lines; nothing is added after the last one.
  EXPECT_EQ(linesOf("\r\n\r\n"), (Lines{"", ""}));
}

TEST(LogFileReader, LongLinesAreCutJustPastTheLimit) {
  const std::string longLine(10000, 'x');
  // The b after the first long line shows that the rest of that line is dropped up to its line
  // end; the second one is cut the same way with no line end at all.
  const Lines lines = linesOf("a\r\n" + longLine + "\r\nb\r\n" + longLine);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].size(), kLimit + 1);
  EXPECT_EQ(lines[2], "b");
  EXPECT_EQ(lines[3].size(), kLimit + 1);
}

TEST(LogFileReader, LongLineEndingInCarriageReturnStaysTooLong) {
  // Only the last \r belongs to the line end, so the line is 16 x and one \r, 17 bytes. Stripping
  // that \r as well would make it look as if it fitted.
  const Lines lines = linesOf(std::string(kLimit, 'x') + "\r\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kLimit + 1);
}

TEST(LogFileReader, LinesAcrossTheReadBufferStayWhole) {
  std::string bytes;
  Lines expected;
  // About 1.5 MB in lines of 3 to 8 bytes, line end included, so all stay below kLimit.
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

struct RefusedFile {
  const char* name;
  // A plain function pointer: the lambdas below convert to it only as long as they capture
  // nothing.
  std::string (*make)(const testing::TempDir& dir);  // returns the path to read
  bool pipeAllowed;
  const char* messagePart;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the struct's raw
// bytes.
void PrintTo(const RefusedFile& c, std::ostream* out) {
  *out << c.name;
}

class LogFileReaderRefuses : public ::testing::TestWithParam<RefusedFile> {};

// Each is refused at once: reading it would never end, or would read something that is no log.
TEST_P(LogFileReaderRefuses, SaysWhyWithoutReadingOn) {
  testing::ScopedLocale locale(testing::kFrench);
  testing::TempDir dir;
  LogFileReader reader(GetParam().make(dir), kLimit, GetParam().pipeAllowed);
  std::int64_t lines = 0;
  // The refusal may come from either call; after a failed open(), readLines() is not run.
  const bool read = reader.open() && reader.readLines([&lines](std::string_view) { ++lines; });
  EXPECT_FALSE(read);
  EXPECT_EQ(lines, 0);
  EXPECT_NE(reader.error().find(GetParam().messagePart), std::string::npos) << reader.error();
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogFileReaderRefuses,
    ::testing::Values(RefusedFile{"EndlessDevice",
                                  [](const testing::TempDir&) { return std::string("/dev/zero"); },
                                  true, "n'est pas un fichier ordinaire"},
                      RefusedFile{"FifoNotNamedByTheUser",
                                  [](const testing::TempDir& dir) {
                                    ::mkfifo(dir.file("kvz.log").c_str(), 0600);
                                    // Nobody opens the writing end, so a plain blocking open for
                                    // reading would hang the test here.
                                    return dir.file("kvz.log");
                                  },
                                  false, "n'est pas un fichier ordinaire"},
                      RefusedFile{"Utf16WithByteOrderMark",
                                  [](const testing::TempDir& dir) {
                                    // The length 8 is given because the text holds zero bytes, at
                                    // which a C string would end. The split after "1\0" keeps the
                                    // 4 from being read as part of an octal escape.
                                    return dir.write("kvz.log", std::string("\xFF\xFE"
                                                                            "1\0"
                                                                            "4\0/\0",
                                                                            8));
                                  },
                                  false, "UTF-16"},
                      RefusedFile{"Utf16WithoutByteOrderMark",
                                  [](const testing::TempDir& dir) {
                                    std::string text;
                                    // A zero byte after each ASCII character makes this UTF-16,
                                    // low byte first, with no mark at the start to give it away.
                                    for (char c : std::string("14/12/2012 08:03:10 00:00:25\r\n")) {
                                      text += c;
                                      text += '\0';
                                    }
                                    return dir.write("kvz.log", text);
                                  },
                                  false, "UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogFileReader, APipeNamedByTheUserIsRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text = "one\r\ntwo\r\n";
  // The ten bytes fit in the pipe's buffer, so the write does not wait for a reader. The writing
  // end is then closed, or readLines() would never see the end of the data.
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), ssize_t(text.size()));
  ::close(ends[1]);
  // Linux lets the pipe be opened again under this path. ends[0] stays open until the lines are
  // read, since the path exists only as long as the descriptor does.
  LogFileReader reader("/proc/self/fd/" + std::to_string(ends[0]), kLimit, true);
  ASSERT_TRUE(reader.open()) << reader.error();
  std::vector<std::string> lines;
  EXPECT_TRUE(reader.readLines([&lines](std::string_view line) { lines.emplace_back(line); }));
  EXPECT_EQ(lines, (Lines{"one", "two"}));
  ::close(ends[0]);
}

TEST(LogFileReader, DirectoryIsRefused) {
  testing::TempDir dir;
  // An empty name gives the folder itself. The system allows a directory to be opened for reading
  // and fails only at the read, yet open() must already refuse it.
  LogFileReader reader(dir.file(""), kLimit);
  EXPECT_FALSE(reader.open());
  EXPECT_FALSE(reader.error().empty());
}

}  // namespace
}  // namespace kvz::report
