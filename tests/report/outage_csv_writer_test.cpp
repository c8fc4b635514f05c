#include "report/outage_csv_writer.h"

#include <gtest/gtest.h>

#include "tests/report/scoped_locale.h"
#include "tests/report/temp_file.h"

namespace kvz::report {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string csvOf(const std::vector<LogLine>& outages) {
  testing::TempDir dir;
  OutageCsvWriter writer;
  EXPECT_TRUE(writer.open(dir.file("out.csv"))) << writer.error();
  for (const LogLine& outage : outages) writer.addOutage(outage);
  EXPECT_TRUE(writer.close()) << writer.error();
  return testing::readBytes(dir.file("out.csv"));
}

LogLine acrossMidnight() {
  const Moment begin = startOfDay(dayFromCivil({2012, 12, 14})) + 23 * 3600 + 59 * 60 + 50;
  return {LineKind::Outage, begin, begin + 30};
}

TEST(OutageCsv, FrenchUsesSemicolonsAndDecimalComma) {
  testing::ScopedLocale locale(testing::kFrench);
  EXPECT_EQ(csvOf({acrossMidnight()}), kBom +
                                           "Date;Début;Date de fin;Fin;Durée (s);Durée (min)\r\n"
                                           "14/12/2012;23:59:50;15/12/2012;00:00:20;30;0,50\r\n");
}

TEST(OutageCsv, CUsesCommasAndDecimalPoint) {
  testing::ScopedLocale locale(testing::kPlainC);
  EXPECT_EQ(csvOf({acrossMidnight()}), kBom +
                                           "Date,Début,Date de fin,Fin,Durée (s),Durée (min)\r\n"
                                           "12/14/12,23:59:50,12/15/12,00:00:20,30,0.50\r\n");
}

TEST(OutageCsv, NoOutageGivesTheHeadingAlone) {
  testing::ScopedLocale locale(testing::kFrench);
  EXPECT_EQ(csvOf({}), kBom + "Date;Début;Date de fin;Fin;Durée (s);Durée (min)\r\n");
}

TEST(OutageCsv, UnwritablePlaceIsReported) {
  testing::TempDir dir;
  OutageCsvWriter writer;
  EXPECT_FALSE(writer.open(dir.file("no/such/folder/out.csv")));
  EXPECT_NE(writer.error().find("out.csv"), std::string::npos);
}

}  // namespace
}  // namespace kvz::report
