#include "report/civil_date.h"

#include <gtest/gtest.h>

namespace kvz::report {
namespace {

TEST(CivilDate, EveryDayOfFourCenturiesRoundTrips) {
  const DayNumber first = dayFromCivil({1900, 1, 1});
  const DayNumber last = dayFromCivil({2300, 12, 31});
  for (DayNumber day = first; day <= last; ++day) {
    const CivilDate date = civilFromDay(day);
    ASSERT_TRUE(isValidCivilDate(date.year, date.month, date.day)) << day;
    ASSERT_EQ(dayFromCivil(date), day);
  }
}

TEST(CivilDate, KnownDays) {
  EXPECT_EQ(dayFromCivil({1970, 1, 1}), 0);
  EXPECT_EQ(dayFromCivil({2000, 3, 1}) - dayFromCivil({2000, 2, 28}), 2);
  EXPECT_EQ(dayFromCivil({1900, 3, 1}) - dayFromCivil({1900, 2, 28}), 1);
}

TEST(CivilDate, MomentsBeforeTheEpochFallOnTheRightDay) {
  EXPECT_EQ(dayOf(-1), -1);
  EXPECT_EQ(secondOfDay(-1), kSecondsPerDay - 1);
  EXPECT_EQ(dayOf(-kSecondsPerDay), -1);
}

}  // namespace
}  // namespace kvz::report
