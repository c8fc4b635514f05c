#include "report/report_facts.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

TEST(ReportFacts, PluralIsFrench) {
  EXPECT_EQ(plural(0, "coupure", "coupures"), "0 coupure");
  EXPECT_EQ(plural(1, "coupure", "coupures"), "1 coupure");
  EXPECT_EQ(plural(2, "coupure", "coupures"), "2 coupures");
}

TEST(ReportFacts, ManyBadLinesShowTheFirstNumbersAndAnEllipsis) {
  ActivityHistory history;
  for (int i = 0; i < 12; ++i) history.addBadLine();
  EXPECT_EQ(badLinesText(history.totals()),
            "Lignes ignorées (illisibles) : 12 (lignes 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …)");
}

TEST(ReportFacts, OneBadLine) {
  ActivityHistory history;
  history.addBadLine();
  EXPECT_EQ(badLinesText(history.totals()), "Lignes ignorées (illisibles) : 1 (ligne 1)");
}

TEST(ReportFacts, RequestedPeriodWithOneOpenEnd) {
  testing::ScopedLocale locale(testing::kFrench);
  const DayNumber day = dayFromCivil({2012, 12, 14});
  EXPECT_EQ(requestedPeriodText({day, std::nullopt}), "Dates demandées : à partir du 14/12/2012");
  EXPECT_EQ(requestedPeriodText({std::nullopt, day}), "Dates demandées : jusqu'au 14/12/2012");
  EXPECT_EQ(requestedPeriodText({}), "");
}

TEST(ReportFacts, WorstDaysPutTheMostDowntimeFirstAndLeaveOutQuietDays) {
  ActivityHistory history;
  const Moment base = startOfDay(dayFromCivil({2012, 12, 14}));
  const auto add = [&history](LineKind kind, Moment begin, std::int64_t length) {
    history.addLine({kind, begin, begin + length});
  };
  add(LineKind::Start, base, 0);
  add(LineKind::Outage, base + 3600, 30);                   // 14th: 30 s
  add(LineKind::Outage, base + kSecondsPerDay + 3600, 20);  // 15th: 2 outages, 40 s
  add(LineKind::Outage, base + kSecondsPerDay + 7200, 20);
  add(LineKind::Outage, base + 3 * kSecondsPerDay + 3600, 40);  // 17th: 1 outage, 40 s
  add(LineKind::Stop, base + 4 * kSecondsPerDay, 0);            // the 16th has none
  history.finish();
  const std::vector<DayNumber> worst = worstDays(history, 5);
  ASSERT_EQ(worst.size(), 3u);
  EXPECT_EQ(worst[0], dayFromCivil({2012, 12, 15}));  // same downtime, more outages
  EXPECT_EQ(worst[1], dayFromCivil({2012, 12, 17}));
  EXPECT_EQ(worst[2], dayFromCivil({2012, 12, 14}));
  EXPECT_EQ(worstDays(history, 1).size(), 1u);
}

}  // namespace
}  // namespace kvz::report
