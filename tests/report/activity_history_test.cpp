/*
 * Feeds made-up log lines to ActivityHistory and checks its totals, its figures per day and slot,
 * and its lists of outages, unknown ends and suspects. Lines go in one at a time in log order, and
 * finish() follows the last one because it closes a session that is still open. Monitored time
 * runs from a session's start to its stop or, failing that, to the last moment seen. Tests that
 * need a period or a fixed present time build their own history instead of using the fixture's.
 */
#include "report/activity_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvz::report {
namespace {

constexpr std::int64_t kHour = 3600;

DayNumber dayOfDecember(int day) {
  return dayFromCivil({2012, 12, day});
}
Moment at(int decemberDay, int hour, int minute = 0, int second = 0) {
  return momentAt(dayOfDecember(decemberDay), hour * kHour + minute * 60 + second);
}
// A start is a point in time, so both moments of the line are the same.
LogLine start(Moment moment) {
  return {LineKind::Start, moment, moment};
}
LogLine stop(Moment moment) {
  return {LineKind::Stop, moment, moment};
}
// The end is exclusive: 30 s from 23:59:50 end at 00:00:20, which gives 10 s to the first day and
// 20 s to the next.
LogLine outage(Moment begin, std::int64_t seconds) {
  return {LineKind::Outage, begin, begin + seconds};
}

class ActivityHistoryTest : public ::testing::Test {
 protected:
  // Ends with finish(), so a test calls this once. Tests that mix in bad lines or add lines in a
  // loop call addLine themselves.
  void feed(const std::vector<LogLine>& lines) {
    for (const LogLine& line : lines) history.addLine(line);
    history.finish();
  }
  const DayActivity& day(int decemberDay) const {
    // at() does not add a missing day, so a day that was never credited fails the test instead of
    // reading as zeros.
    return history.days().at(dayOfDecember(decemberDay));
  }

  ActivityHistory history;
};

TEST_F(ActivityHistoryTest, SessionWithStopLineCountsItsTimeAndOutages) {
  feed({start(at(14, 8)), outage(at(14, 9), 25), outage(at(14, 10), 300), stop(at(14, 18))});
  EXPECT_EQ(history.totals().sessions, 1);
  EXPECT_EQ(history.totals().sessionsEndedUnknown, 0);
  EXPECT_EQ(history.totals().outages, 2);
  EXPECT_EQ(history.totals().downSeconds, 325);
  // Outages do not shorten the monitored time: 08:00 to 18:00 stays 10 hours, with 325 s of it
  // down.
  EXPECT_EQ(history.totals().monitoredSeconds, 10 * kHour);
  EXPECT_EQ(day(14).outages, 2);
  EXPECT_EQ(day(14).longestSeconds, 300);
  EXPECT_EQ(history.outages().size(), 2u);
}

TEST_F(ActivityHistoryTest, StartWithoutStopEndsUnknownAtItsLastOutage) {
  feed({start(at(14, 8)), outage(at(14, 9), 60), start(at(15, 8)), stop(at(15, 9))});
  EXPECT_EQ(history.totals().sessions, 2);
  EXPECT_EQ(history.totals().sessionsEndedUnknown, 1);
  ASSERT_EQ(history.unknownEnds().size(), 1u);
  EXPECT_EQ(history.unknownEnds()[0].start, at(14, 8));
  // The end of the last outage, 09:00 plus 60 s. The session is credited from 08:00 up to there,
  // 3660 s, and not up to the next start, because no line vouches for the time between.
  EXPECT_EQ(history.unknownEnds()[0].lastSeen, at(14, 9, 1));
  EXPECT_EQ(day(14).monitoredSeconds, kHour + 60);
  EXPECT_EQ(day(15).monitoredSeconds, kHour);
}

TEST_F(ActivityHistoryTest, LogEndingInsideASessionEndsItUnknown) {
  feed({start(at(14, 8))});
  EXPECT_EQ(history.totals().sessions, 1);
  EXPECT_EQ(history.totals().sessionsEndedUnknown, 1);
  // Without an outage the last moment seen is the start itself, so the session counts but adds no
  // time.
  EXPECT_EQ(history.totals().monitoredSeconds, 0);
}

TEST_F(ActivityHistoryTest, OutageAcrossMidnightCountsOnBothDaysOnceInTotal) {
  feed({start(at(14, 20)), outage(at(14, 23, 59, 50), 30), stop(at(15, 2))});
  EXPECT_EQ(history.totals().outages, 1);
  EXPECT_EQ(history.totals().downSeconds, 30);
  EXPECT_EQ(day(14).outages, 1);
  EXPECT_EQ(day(14).downSeconds, 10);
  EXPECT_EQ(day(15).outages, 1);
  EXPECT_EQ(day(15).downSeconds, 20);
  EXPECT_EQ(day(14).monitoredSeconds, 4 * kHour);
  EXPECT_EQ(day(15).monitoredSeconds, 2 * kHour);
  // Slots split at midnight as well: the 10 s fall into the last slot of one day and the 20 s into
  // the first slot of the next.
  EXPECT_EQ(day(14).downBySlot[kSlotsPerDay - 1], 10);
  EXPECT_EQ(day(15).downBySlot[0], 20);
}

TEST_F(ActivityHistoryTest, DayWithoutOutageStillHasItsMonitoredTime) {
  feed({start(at(17, 8)), stop(at(17, 20))});
  EXPECT_EQ(day(17).outages, 0);
  EXPECT_EQ(day(17).downSeconds, 0);
  EXPECT_EQ(day(17).monitoredSeconds, 12 * kHour);
  // There are four slots to an hour, so 8 * 4 = 32 is the slot that begins at 08:00, and it is
  // filled to its end. Slot 28, at 07:00, lies before the start.
  EXPECT_EQ(day(17).monitoredBySlot[8 * 4], kSecondsPerSlot);
  EXPECT_EQ(day(17).monitoredBySlot[7 * 4], 0);
}

TEST_F(ActivityHistoryTest, OutagesBeforeAnyStartLineOpenASessionWithoutStart) {
  feed({outage(at(14, 9), 60), stop(at(14, 10))});
  EXPECT_EQ(history.totals().sessions, 1);
  EXPECT_EQ(history.totals().sessionsWithoutStart, 1);
  EXPECT_EQ(history.totals().recordsWithoutStart, 1);
  // The session opens at the first outage, 09:00, and runs to the stop at 10:00.
  EXPECT_EQ(history.totals().monitoredSeconds, kHour);
}

TEST_F(ActivityHistoryTest, RecordsWithoutStartLineAreNoCrash) {
  feed({outage(at(14, 9), 60), outage(at(14, 10), 60), start(at(14, 11)), stop(at(14, 12))});
  EXPECT_EQ(history.totals().sessionsWithoutStart, 1);
  EXPECT_EQ(history.totals().recordsWithoutStart, 2);
  // The start at 11:00 closes the session opened by the outages, but that is no unknown end, as it
  // would be for a session with a start line of its own.
  EXPECT_EQ(history.totals().sessionsEndedUnknown, 0);
  EXPECT_TRUE(history.unknownEnds().empty());
}

TEST_F(ActivityHistoryTest, LongestOutageIsKeptWhole) {
  // 26 hours from 22:00 on the 14th end at midnight before the 16th: 2 hours fall on the 14th and
  // all 24 on the 15th. The total keeps the whole length, while a day's longest is limited to its
  // own part.
  feed({start(at(14, 0)), outage(at(14, 22), 26 * kHour), outage(at(16, 7), 11), stop(at(16, 8))});
  ASSERT_TRUE(history.totals().longestOutage);
  EXPECT_EQ(history.totals().longestOutage->lengthSeconds(), 26 * kHour);
  EXPECT_EQ(day(15).downSeconds, 24 * kHour);
  EXPECT_EQ(day(15).longestSeconds, 24 * kHour);
}

TEST_F(ActivityHistoryTest, OverlappingRecordsAreMergedNotSummed) {
  // 00:00 to 20:00 and 01:00 to 21:00 become one outage from 00:00 to 21:00: 21 hours down, not
  // 40.
  feed({start(at(14, 0)), outage(at(14, 0), 20 * kHour), outage(at(14, 1), 20 * kHour),
        stop(at(15, 0))});
  EXPECT_EQ(history.totals().outages, 1);
  EXPECT_EQ(history.totals().mergedOverlaps, 1);
  EXPECT_EQ(history.totals().downSeconds, 21 * kHour);
  EXPECT_EQ(day(14).downSeconds, 21 * kHour);
  // Slot 8 begins at 02:00 and is covered by both records, yet holds one slot's worth of seconds,
  // not two.
  EXPECT_EQ(day(14).downBySlot[8], kSecondsPerSlot);
}

TEST_F(ActivityHistoryTest, AnIdenticalRecordCountsOnceAsADuplicate) {
  // The same log pasted after itself: the second copy goes back in time.
  feed({start(at(14, 8)), outage(at(14, 9), 60), outage(at(14, 10), 30), stop(at(14, 11)),
        start(at(14, 8)), outage(at(14, 9), 60), outage(at(14, 10), 30), stop(at(14, 11))});
  EXPECT_EQ(history.totals().outages, 2);
  // The two repeated outages are counted here, the repeated start and stop are not. The second
  // copy adds no monitored time either: 3 hours, not 6.
  EXPECT_EQ(history.totals().duplicates, 2);
  EXPECT_EQ(history.totals().downSeconds, 90);
  EXPECT_EQ(history.totals().monitoredSeconds, 3 * kHour);
}

TEST_F(ActivityHistoryTest, EveryOutageIsKeptForTheList) {
  const std::size_t count = 1000;
  history.addLine(start(at(14, 0)));
  // Outages of 11 s every 20 s leave gaps of 9 s, so none are merged. The last begins 19980 s
  // after 01:00, still on the same day.
  for (std::size_t i = 0; i < count; ++i) history.addLine(outage(at(14, 1) + 20 * i, 11));
  history.finish();
  EXPECT_EQ(history.totals().outages, static_cast<std::int64_t>(count));
  const std::vector<OutageSpan> outages = history.outages();
  ASSERT_EQ(outages.size(), count);
  EXPECT_EQ(outages.back().begin, at(14, 1) + 20 * (count - 1));
}

TEST(ActivityHistorySuspects, RecordsInTheFutureOrLongBeforeTheirSessionAreLeftOut) {
  // A fixed present time, so what counts as the future does not depend on the day the test runs.
  const Moment now = at(20, 12);
  ActivityHistory history({}, now);
  for (const LogLine& line :
       {start(at(14, 8)), outage(at(14, 9), 60),
        outage(startOfDay(dayFromCivil({2082, 12, 14})) + 3600, 25),  // the future
        outage(startOfDay(dayFromCivil({1, 1, 1})), 25),              // long before the start
        outage(at(13, 7), 25),      // more than a day before the start
        outage(at(14, 7, 30), 25),  // a little before the start: a clock set back
        stop(at(14, 10))}) {
    history.addLine(line);
  }
  history.finish();
  // The lines numbered 3, 4 and 5. The one at 07:00 on the 13th is 25 hours before the start and
  // left out, while the one at 07:30 on the 14th is half an hour before it and kept: 60 + 25 = 85
  // s.
  EXPECT_EQ(history.totals().suspectLines, 3);
  ASSERT_EQ(history.suspects().size(), 3u);
  EXPECT_EQ(history.suspects()[0].lineNumber, 3);
  EXPECT_EQ(history.totals().outages, 2);
  EXPECT_EQ(history.totals().downSeconds, 85);
  EXPECT_EQ(*history.totals().lastMoment, at(14, 10));
}

TEST_F(ActivityHistoryTest, PerDayCountsExceedTheTotalWhenAnOutageCrossesMidnight) {
  feed({start(at(14, 20)), outage(at(14, 23, 59, 50), 30), stop(at(15, 2))});
  EXPECT_EQ(history.totals().outages, 1);
  // One part on each side of midnight, so this equals the sum of the daily counts, not the number
  // of outages.
  EXPECT_EQ(history.totals().outageDayParts, 2);
}

TEST_F(ActivityHistoryTest, SessionOfCenturiesFromADamagedDateIsNotCredited) {
  const Moment farFuture = startOfDay(dayFromCivil({9999, 12, 31}));
  feed({start(at(14, 8)), stop(farFuture), start(at(15, 8)), stop(at(15, 9))});
  EXPECT_EQ(history.totals().sessions, 1);
  EXPECT_EQ(history.totals().suspectLines, 1);
  ASSERT_EQ(history.suspects().size(), 1u);
  EXPECT_EQ(history.suspects()[0].lineNumber, 1);
  EXPECT_EQ(*history.totals().firstMoment, at(15, 8));
  EXPECT_EQ(history.totals().monitoredSeconds, kHour);
  // Crediting the session would add an entry for each of nearly three million days.
  EXPECT_LE(history.days().size(), 2u);
}

TEST_F(ActivityHistoryTest, BadLinesAreCountedWithTheirNumbers) {
  history.addLine(start(at(14, 8)));
  history.addBadLine();
  history.addLine(stop(at(14, 9)));
  history.addBadLine();
  history.finish();
  EXPECT_EQ(history.totals().lines, 4);
  EXPECT_EQ(history.totals().badLines, 2);
  // Good and bad lines share one numbering that starts at 1, so the bad ones are the second and
  // fourth.
  EXPECT_EQ(history.totals().firstBadLineNumbers, (std::vector<std::int64_t>{2, 4}));
}

TEST(ActivityHistoryPeriod, OnlyTheChosenDaysAreCounted) {
  // Both days belong to the period, which therefore runs from 00:00 on the 15th to 00:00 on the
  // 17th.
  ActivityHistory history(ReportPeriod{dayOfDecember(15), dayOfDecember(16)});
  for (const LogLine& line :
       {start(at(14, 20)), outage(at(14, 21), 60), outage(at(14, 23, 59, 50), 30),
        outage(at(16, 12), 60), outage(at(16, 23, 59, 0), 120), stop(at(17, 8))}) {
    history.addLine(line);
  }
  history.finish();
  EXPECT_EQ(history.totals().outages, 3);
  // The outage before midnight keeps its 20 s after it, the one at noon its full 60 s, and the
  // last its 60 s before the period ends. The outage at 21:00 on the 14th lies wholly outside.
  EXPECT_EQ(history.totals().downSeconds, 20 + 60 + 60);
  EXPECT_EQ(history.totals().monitoredSeconds, 48 * kHour);
  EXPECT_EQ(history.totals().sessions, 1);
  EXPECT_EQ(history.days().size(), 2u);
  // First and last moment are cut to the period too; the log itself runs from 20:00 on the 14th to
  // 08:00 on the 17th.
  EXPECT_EQ(*history.totals().firstMoment, at(15, 0));
  EXPECT_EQ(*history.totals().lastMoment, at(17, 0));
  const std::vector<OutageSpan> outages = history.outages();
  ASSERT_EQ(outages.size(), 3u);
  // Cut at the period's edge as the totals count it, the whole outage kept beside.
  EXPECT_EQ(outages.front().begin, at(15, 0));
  EXPECT_EQ(outages.front().wholeBegin, at(14, 23, 59, 50));
  EXPECT_TRUE(outages.front().isCut());
  EXPECT_FALSE(outages[1].isCut());
}

TEST(ActivityHistoryPeriod, SessionsOutsideThePeriodAreNotCounted) {
  // nullopt leaves the period open at its end, so only the lower limit shuts this session out.
  ActivityHistory history(ReportPeriod{dayOfDecember(20), std::nullopt});
  history.addLine(start(at(14, 8)));
  history.addLine(stop(at(14, 9)));
  history.finish();
  EXPECT_EQ(history.totals().sessions, 0);
  EXPECT_TRUE(history.days().empty());
  // With nothing counted the moment stays empty, so callers must test it before reading it.
  EXPECT_FALSE(history.totals().firstMoment);
}

}  // namespace
}  // namespace kvz::report
