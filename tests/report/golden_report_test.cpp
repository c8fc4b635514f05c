// Small logs with the summary and CSV they must give, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "report/line_parser.h"
#include "report/locale_text.h"
#include "report/log_analysis.h"
#include "report/outage_csv_writer.h"
#include "report/report_json.h"
#include "report/report_summary.h"
#include "tests/report/evidence_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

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
  ActivityHistory history(period);
  LogFileReader reader(dataFile(std::string(c.log) + ".log"), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open()) << reader.error();
  LineParser parser;
  LineSamples samples;
  ASSERT_TRUE(readLog(reader, parser, history, samples));
  OutageCsvWriter csv;
  ASSERT_TRUE(csv.open(dir.file("out.csv")));
  history.forEachOutage([&csv](const OutageSpan& outage) { csv.addOutage(outage); });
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

// data/evidence.log with the records of evidence_fixture.h: the summary, CSV and JSON gain the
// causes, the short cuts, the round trips and loss. The program test makes the same from a
// kvz.db written by the store, against the same files.
TEST(GoldenReport, TheDatabaseBesideTheLogAddsItsEvidence) {
  testing::ScopedLocale locale(testing::kFrench);
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  testing::TempDir dir;
  ActivityHistory history;
  LogFileReader reader(dataFile("evidence.log"), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open()) << reader.error();
  LineParser parser;
  LineSamples samples;
  ASSERT_TRUE(readLog(reader, parser, history, samples));

  const testing::EvidenceFixture fixture = testing::evidenceFixture();
  PeriodEvidence line(history.period());
  line.addSessions(fixture.sessions);
  line.addOutages(fixture.outages);
  line.addMinutes(fixture.minutes);
  line.finish();
  const ReportEvidence evidence(history, std::move(line), "kvz.db");

  OutageCsvWriter csv;
  ASSERT_TRUE(csv.open(dir.file("out.csv"), true));
  std::int64_t number = 0;
  history.forEachOutage(
      [&](const OutageSpan& outage) { csv.addOutage(outage, evidence.recordOf(++number)); });
  ASSERT_TRUE(csv.close());
  std::string error;
  ASSERT_TRUE(writeJsonReport(dir.file("out.json"), history, &evidence, "kvz.db",
                              {"kvz.log", "free.fr"}, error))
      << error;

  EXPECT_EQ(summaryText(history, "kvz.log", &evidence),
            testing::readBytes(dataFile("evidence.summary.txt")));
  EXPECT_EQ(testing::readBytes(dir.file("out.csv")), testing::readBytes(dataFile("evidence.csv")));
  EXPECT_EQ(testing::readBytes(dir.file("out.json")),
            testing::readBytes(dataFile("evidence.json")));
  // KVZ_REPORT_KEEP_OUTPUT=DIR keeps what was made there, to review before changing the golden
  // files on purpose.
  if (const char* keep = std::getenv("KVZ_REPORT_KEEP_OUTPUT")) {
    std::filesystem::copy_file(dir.file("out.csv"), std::string(keep) + "/evidence.csv",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir.file("out.json"), std::string(keep) + "/evidence.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(std::string(keep) + "/evidence.summary.txt")
        << summaryText(history, "kvz.log", &evidence);
  }
}

struct ForeignLogCase {
  const char* name;
  const char* log;
  const char* readerLocale;
  const char* expectedWriter;
};

void PrintTo(const ForeignLogCase& c, std::ostream* out) {
  *out << c.name;
}

class ForeignLogTest : public ::testing::TestWithParam<ForeignLogCase> {};

// A log read under the wrong locale is recognised as another locale's, never half-read.
TEST_P(ForeignLogTest, NamesTheLocaleTheLogWasWrittenIn) {
  const ForeignLogCase& c = GetParam();
  testing::ScopedLocale locale(c.readerLocale);
  ActivityHistory history;
  LogFileReader reader(dataFile(c.log), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open());
  LineParser parser;
  LineSamples samples;
  ASSERT_TRUE(readLog(reader, parser, history, samples));
  const auto writer = likelyWriterLocale(samples, history.totals(), parser.format());
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->localeName(), c.expectedWriter);
}

INSTANTIATE_TEST_SUITE_P(Logs, ForeignLogTest,
                         ::testing::Values(ForeignLogCase{"FrenchLogUnderC", "fr_mixed.log",
                                                          testing::kPlainC, "fr_FR.UTF-8"},
                                           ForeignLogCase{"CLogUnderFrench", "c_only.log",
                                                          testing::kFrench, "C.UTF-8"},
                                           // A 12-hour clock with month-first dates.
                                           ForeignLogCase{"AmericanLogUnderFrench", "en_us.log",
                                                          testing::kFrench, "en_US.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GoldenReport, ADamagedFrenchLogIsNotTakenForAForeignOne) {
  testing::ScopedLocale locale(testing::kFrench);
  ActivityHistory history;
  LogFileReader reader(dataFile("fr_mixed.log"), LineParser::kMaxLineBytes);
  ASSERT_TRUE(reader.open());
  LineParser parser;
  LineSamples samples;
  ASSERT_TRUE(readLog(reader, parser, history, samples));
  EXPECT_GT(history.totals().badLines, 0);
  EXPECT_FALSE(likelyWriterLocale(samples, history.totals(), parser.format()));
}

}  // namespace
}  // namespace kvz::report
