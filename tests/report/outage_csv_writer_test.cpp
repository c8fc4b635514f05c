/*
 * Writes outages through OutageCsvWriter and compares the resulting file byte for byte, under
 * French and C locales, with and without database records. A report is made by open(), one
 * addOutage() per row, then close(); the last tests check what is left or reported when that
 * sequence breaks off or the target cannot be written.
 */
#include "report/outage_csv_writer.h"

#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

// Kept as a literal of its own: written directly before Date, the last escape would take in the D
// and the a as hex digits.
const std::string kBom = "\xEF\xBB\xBF";

// The file is read only after close(), because until then the target path does not hold the new
// report.
std::string csvOf(const std::vector<OutageSpan>& outages) {
  testing::TempDir dir;
  OutageCsvWriter writer;
  EXPECT_TRUE(writer.open(dir.file("out.csv"))) << writer.error();
  for (const OutageSpan& outage : outages) writer.addOutage(outage);
  EXPECT_TRUE(writer.close()) << writer.error();
  return testing::readBytes(dir.file("out.csv"));
}

// 23:59:50 plus 30 s ends at 00:00:20 the next day. The moments are given twice, once for the part
// within the period and once for the whole outage; equal pairs mean nothing was cut, so the remark
// stays empty.
OutageSpan acrossMidnight() {
  const Moment begin = momentAt(dayFromCivil({2012, 12, 14}), 23 * 3600 + 59 * 60 + 50);
  return {begin, begin + 30, begin, begin + 30};
}

// The comma is taken by the decimals (30 s / 60 = 0,50), hence the semicolon between fields. The
// row's last semicolon is followed by the empty remark.
TEST(OutageCsv, FrenchUsesSemicolonsAndDecimalComma) {
  testing::ScopedLocale locale(testing::kFrench);
  EXPECT_EQ(csvOf({acrossMidnight()}),
            kBom +
                "Date;Début;Date de fin;Fin;Durée (s);Durée (min);Remarque\r\n"
                "14/12/2012;23:59:50;15/12/2012;00:00:20;30;0,50;\r\n");
}

// The locale changes the separator, the decimal sign and the date's form; the headings stay
// French.
TEST(OutageCsv, CUsesCommasAndDecimalPoint) {
  testing::ScopedLocale locale(testing::kPlainC);
  EXPECT_EQ(csvOf({acrossMidnight()}),
            kBom +
                "Date,Début,Date de fin,Fin,Durée (s),Durée (min),Remarque\r\n"
                "12/14/12,23:59:50,12/15/12,00:00:20,30,0.50,\r\n");
}

TEST(OutageCsv, NoOutageGivesTheHeadingAlone) {
  testing::ScopedLocale locale(testing::kFrench);
  EXPECT_EQ(csvOf({}), kBom + "Date;Début;Date de fin;Fin;Durée (s);Durée (min);Remarque\r\n");
}

TEST(OutageCsv, AnOutageCutByThePeriodSaysSoAndGivesTheWholeOutage) {
  testing::ScopedLocale locale(testing::kFrench);
  OutageSpan cut = acrossMidnight();
  // Only the part within the period moves to midnight: 20 s are left, 20 / 60 = 0,33 min, while
  // the remark still gives the whole outage.
  cut.begin = momentAt(dayFromCivil({2012, 12, 15}), 0);
  EXPECT_EQ(csvOf({cut}), kBom +
                              "Date;Début;Date de fin;Fin;Durée (s);Durée (min);Remarque\r\n"
                              "15/12/2012;00:00:00;15/12/2012;00:00:20;20;0,33;coupure réelle du "
                              "14/12/2012 23:59:50 au 15/12/2012 00:00:20, coupée aux bornes de "
                              "la période\r\n");
}

// The mixed cause holds commas: under C, whose separator is the comma, it is quoted.
TEST(OutageCsv, WithTheDatabaseTheCauseOfAMixedOutageStaysOneField) {
  testing::ScopedLocale locale(testing::kPlainC);
  const OutageSpan outage = acrossMidnight();
  evidence::OutageRecord record;
  // The shortest possible outage runs from the first to the last unanswered request, (end - 2) -
  // (begin - 1) = 29 s; the longest lies between the answered ones, (end - 1) - (begin - 2) = 31
  // s.
  record.lastAnsweredSentAt = (outage.begin - 2) * 1000;
  record.firstUnansweredSentAt = (outage.begin - 1) * 1000;
  record.lastUnansweredSentAt = (outage.end - 2) * 1000;
  record.firstAnsweredSentAt = (outage.end - 1) * 1000;
  // 20 of 30 unanswered seconds make 67 %, the other 10 make 33 %.
  record.unansweredSeconds.add(evidence::OutageCause::Provider, 20);
  record.unansweredSeconds.add(evidence::OutageCause::LocalNetwork, 10);
  testing::TempDir dir;
  OutageCsvWriter writer;
  ASSERT_TRUE(writer.open(dir.file("out.csv"), true)) << writer.error();
  writer.addOutage(outage, &record);
  // Without a record the row keeps its three extra fields, empty, so the columns still line up.
  writer.addOutage(outage, nullptr);
  ASSERT_TRUE(writer.close()) << writer.error();
  EXPECT_EQ(testing::readBytes(dir.file("out.csv")),
            kBom +
                "Date,Début,Date de fin,Fin,Durée (s),Durée (min),Remarque,Cause,"
                "Coupure réelle min (s),Coupure réelle max (s)\r\n"
                "12/14/12,23:59:50,12/15/12,00:00:20,30,0.50,,"
                "\"mixte (fournisseur 67 %, réseau local 33 %)\",29,31\r\n"
                "12/14/12,23:59:50,12/15/12,00:00:20,30,0.50,,,,\r\n");
}

TEST(OutageCsv, AFailedWriteLeavesNoFileAndKeepsTheOldOne) {
  testing::ScopedLocale locale(testing::kFrench);
  testing::TempDir dir;
  const std::string path = dir.write("out.csv", "the previous report");
  {
    OutageCsvWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.addOutage(acrossMidnight());
    // Dropped without close(): as when the program fails half-way.
  }
  EXPECT_EQ(testing::readBytes(path), "the previous report");
  // One entry means that no partly written file is left beside the old report.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OutageCsv, AFullDeviceIsAFailure) {
  testing::ScopedLocale locale(testing::kFrench);
  OutageCsvWriter writer;
  // Linux lets /dev/full be opened but fails each write for lack of space, so the error has to
  // come out of close() at the latest.
  ASSERT_TRUE(writer.open("/dev/full"));
  writer.addOutage(acrossMidnight());
  EXPECT_FALSE(writer.close());
  EXPECT_NE(writer.error().find("/dev/full"), std::string::npos);
}

TEST(OutageCsv, UnwritablePlaceIsReported) {
  testing::TempDir dir;
  OutageCsvWriter writer;
  // The missing folders are not created; the failure shows before any row is added.
  EXPECT_FALSE(writer.open(dir.file("no/such/folder/out.csv")));
  EXPECT_NE(writer.error().find("out.csv"), std::string::npos);
}

}  // namespace
}  // namespace kvz::report
