// Replays the fuzzer's seed lines and every input it ever found troublesome.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/line_parser.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

TEST(LineParserFuzzInputs, EveryKeptInputGivesALineOrNothing) {
  testing::ScopedLocale locale(testing::kFrench);
  LineParser parser;
  // A 12-hour clock and names of its own: the other shape of the time fields.
  LineParser american(*logformat::LogTimeFormat::forLocale("en_US.UTF-8"));
  int replayed = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(KVZ_REPORT_FUZZ_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
      const std::string bytes = testing::readBytes(entry.path().string());
      if (const auto line = parser.parse(bytes)) {
        EXPECT_LE(line->begin, line->end) << entry.path();
      }
      if (const auto line = american.parse(bytes)) {
        EXPECT_LE(line->begin, line->end) << entry.path();
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);  // the seed lines at least
}

}  // namespace
}  // namespace kvz::report
