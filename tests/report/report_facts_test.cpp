/*
 * Checks the French sentences and the ranked lists that the report draws from an ActivityHistory.
 * Most tests build a small history in memory: lines go in by time order, finish closes the
 * history, and only then are its figures asked for. The bad line tests merely count lines and read
 * the totals. Tests whose expected text holds a date set the French locale first.
 */
#include "report/report_facts.h"

#include <gtest/gtest.h>

#include "report/locale_text.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

// French keeps the singular for zero, where English would take the plural.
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

// The dates are written in the locale's format, hence the French one here. A period open at both
// ends gives no text at all.
TEST(ReportFacts, RequestedPeriodWithOneOpenEnd) {
  testing::ScopedLocale locale(testing::kFrench);
  const DayNumber day = dayFromCivil({2012, 12, 14});
  EXPECT_EQ(requestedPeriodText({day, std::nullopt}), "Dates demandées : à partir du 14/12/2012");
  EXPECT_EQ(requestedPeriodText({std::nullopt, day}), "Dates demandées : jusqu'au 14/12/2012");
  EXPECT_EQ(requestedPeriodText({}), "");
}

// The 15th and the 17th tie at 40 s of downtime, so the number of outages decides: two against
// one. The 16th lies between the start and stop lines but has no outage, so three days come back
// although five were allowed.
TEST(ReportFacts, WorstDaysPutTheMostDowntimeFirstAndLeaveOutQuietDays) {
  ActivityHistory history;
  const Moment base = momentAt(dayFromCivil({2012, 12, 14}), 0);
  // Start and stop lines are single moments, so they are added with a length of 0.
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

TEST(ReportFacts, HundredsOfHoursAreWrittenInHoursAndMinutes) {
  EXPECT_EQ(durationText(99 * 3600 + 59 * 60 + 59), "99:59:59");
  EXPECT_EQ(durationText(100 * 3600), "100 h 00 min");
  EXPECT_EQ(durationText(1405 * 3600 + 5 * 60 + 2), "1 405 h 05 min");
  // 1234567 hours make 4,444,441,200 seconds, more than 32 bits hold, so the product must be
  // computed in 64 bits.
  EXPECT_EQ(durationText(std::int64_t(1234567) * 3600), "1 234 567 h 00 min");
}

// Builds one session with outages of these lengths, in this order, so an outage's number is its
// position in the list counted from 1. The 100 s gaps keep neighbours from touching: {11, 50}
// gives outages at 100 to 111 s and 211 to 261 s after midnight, then a stop at 262 s.
ActivityHistory outagesOfLengths(const std::vector<std::int64_t>& lengths) {
  ActivityHistory history;
  Moment at = momentAt(dayFromCivil({2012, 12, 14}), 0);
  history.addLine({LineKind::Start, at, at});
  for (std::int64_t length : lengths) {
    at += 100;
    history.addLine({LineKind::Outage, at, at + length});
    at += length;
  }
  history.addLine({LineKind::Stop, at + 1, at + 1});
  history.finish();
  return history;
}

// As many outages as the limit allows is still a full list, so no note is due.
TEST(ReportFacts, APrintableListHoldsEveryOutageWhenFewEnough) {
  const ActivityHistory history = outagesOfLengths({11, 50, 20});
  const std::vector<NumberedOutage> printed = printedOutages(history, 3);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[2].number, 3);
  EXPECT_EQ(printedOutagesNote(history, printed.size()), "");
}

// The three longest last 70, 50 and 30 s and are numbers 4, 2 and 6. They are printed as 2, 4, 6:
// length chooses them, time orders them, and they keep their numbers from the full history.
TEST(ReportFacts, ATooLongListKeepsTheLongestInTimeOrderWithTheirNumbers) {
  const ActivityHistory history = outagesOfLengths({11, 50, 20, 70, 12, 30});
  const std::vector<NumberedOutage> printed = printedOutages(history, 3);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0].number, 2);
  EXPECT_EQ(printed[1].number, 4);
  EXPECT_EQ(printed[2].number, 6);
  EXPECT_EQ(printed[1].outage.lengthSeconds(), 70);
  EXPECT_NE(printedOutagesNote(history, printed.size()).find("Les 6 coupures"), std::string::npos);
}

TEST(ReportFacts, DayCountsAboveTheTotalAreExplained) {
  testing::ScopedLocale locale(testing::kFrench);
  ActivityHistory history;
  const Moment midnight = momentAt(dayFromCivil({2012, 12, 15}), 0);
  history.addLine({LineKind::Start, midnight - 3600, midnight - 3600});
  // From 23:59:50 to 00:00:20, one outage counts once on the 14th and once on the 15th, which
  // makes 2 by day against a total of 1.
  history.addLine({LineKind::Outage, midnight - 10, midnight + 20});
  history.addLine({LineKind::Stop, midnight + 3600, midnight + 3600});
  history.finish();
  EXPECT_EQ(dayCountNote(history),
            "La somme des coupures par jour (2) dépasse le total (1) : une coupure à cheval sur "
            "minuit compte dans chacun des jours qu'elle touche.");
  EXPECT_EQ(dayCountNote(outagesOfLengths({11})), "");
}

}  // namespace
}  // namespace kvz::report
