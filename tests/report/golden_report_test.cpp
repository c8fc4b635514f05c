// Small logs with the summary and CSV they must give, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "report/line_parser.h"
#include "report/locale_text.h"
#include "report/log_analysis.h"
#include "report/outage_csv_writer.h"
#include "report/report_summary.h"
#include "tests/report/scoped_locale.h"
#include "tests/report/temp_file.h"

namespace kvz::report {
namespace {

struct GoldenCase {
  const char* name;  // data/<log>.log gives data/<name>.summary.txt and data/<name>.csv
  const char* log;
  const char* locale;
  const char* from;  // --from and --to, in the locale's format; empty for none
  const char* to;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.name;
}

std::string dataFile(const std::string& name) {
  return std::string(KVZ_REPORT_TEST_DATA) + "/" + name;
}

class GoldenReportTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReportTest, GivesTheExpectedSummaryAndCsv) {
  const GoldenCase& c = GetParam();
  testing::ScopedLocale locale(c.locale);
  ReportPeriod period;
  DayNumber day = 0;
  if (*c.from != '\0') {
    ASSERT_TRUE(parseUserDate(c.from, day));
    period.firstDay = day;
  }
  if (*c.to != '\0') {
    ASSERT_TRUE(parseUserDate(c.to, day));
    period.lastDay = day;
  }

  testing::TempDir dir;
  OutageCsvWriter csv;
  ASSERT_TRUE(csv.open(dir.file("out.csv")));
  ActivityHistory history(period, [&csv](const LogLine& outage) { csv.addOutage(outage); });
  LogFileReader reader(dataFile(std::string(c.log) + ".log"), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open()) << reader.error();
  ASSERT_TRUE(readLog(reader, history));
  ASSERT_TRUE(csv.close());

  EXPECT_EQ(summaryText(history, std::string(c.log) + ".log"),
            testing::readBytes(dataFile(std::string(c.name) + ".summary.txt")));
  EXPECT_EQ(testing::readBytes(dir.file("out.csv")),
            testing::readBytes(dataFile(std::string(c.name) + ".csv")));
}

// fr_mixed: a session without a stop line, an outage across midnight, a day with no outage
// and bad lines of every sort (undefined bytes, a cut line, another date format, a
// 10,000-character line, a last line cut short). c_long_outage: C's dates and an outage of
// more than a day. empty: nothing at all.
const GoldenCase kGoldenCases[] = {
    {"fr_mixed", "fr_mixed", testing::kFrench, "", ""},
    {"fr_mixed_16_to_17", "fr_mixed", testing::kFrench, "16/12/2012", "17/12/2012"},
    {"c_long_outage", "c_long_outage", testing::kPlainC, "", ""},
    {"empty", "empty", testing::kPlainC, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Logs, GoldenReportTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GoldenReport, LogInAnotherLocaleSaysWhichFormatIsExpected) {
  testing::ScopedLocale locale(testing::kPlainC);
  ActivityHistory history;
  LogFileReader reader(dataFile("fr_mixed.log"), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open());
  ASSERT_TRUE(readLog(reader, history));
  EXPECT_EQ(history.totals().badLines, history.totals().lines);
  EXPECT_NE(summaryText(history, "fr_mixed.log").find("Aucune ligne n'a pu être lue"),
            std::string::npos);
}

}  // namespace
}  // namespace kvz::report
