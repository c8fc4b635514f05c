// The JSON report's moments carry the offset of the report's time zone on their own day.
#include "report/report_json.h"

#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

// Both outages begin at noon in Paris, one in summer time and one in winter time, so a single
// offset for the whole report would fail one of the two checks.
TEST(ReportJson, MomentsCarryTheirDaysOffsetInSummerAndWinter) {
  testing::ScopedTimeZone zone("Europe/Paris", resetLocalCalendar);
  ActivityHistory history;
  const Moment july = momentAt(dayFromCivil({2012, 7, 14}), 12 * 3600);
  const Moment december = momentAt(dayFromCivil({2012, 12, 14}), 12 * 3600);
  // The session lines stand a minute away from the outage, so only the outage itself can match the
  // noon text searched for below.
  history.addLine({LineKind::Start, july - 60, july - 60});
  history.addLine({LineKind::Outage, july, july + 15});
  history.addLine({LineKind::Stop, july + 60, july + 60});
  history.addLine({LineKind::Start, december - 60, december - 60});
  history.addLine({LineKind::Outage, december, december + 15});
  history.addLine({LineKind::Stop, december + 60, december + 60});
  history.finish();

  testing::TempDir dir;
  std::string error;
  // The null pointer stands for a report made without a database.
  ASSERT_TRUE(writeJsonReport(dir.file("out.json"), history, nullptr, "", {"kvz.log", ""}, error))
      << error;
  const std::string json = testing::readBytes(dir.file("out.json"));
  // The searches are on raw text, so they also fix the spacing: none after the colon here, one
  // space in the members below.
  EXPECT_NE(json.find("\"start\":\"2012-07-14T12:00:00+02:00\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"start\":\"2012-12-14T12:00:00+01:00\""), std::string::npos) << json;
  // Without a database, its members are there and empty.
  EXPECT_NE(json.find("\"database\": null"), std::string::npos);
  EXPECT_NE(json.find("\"responsibility\": null"), std::string::npos);
  EXPECT_NE(json.find("\"databaseOnlyOutages\": []"), std::string::npos);
}

}  // namespace
}  // namespace kvz::report
