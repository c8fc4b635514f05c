// Seconds and outages counted by cause: what is known, the shares, the dominant cause.
#include "evidence/cause_tally.h"

#include <gtest/gtest.h>

namespace kvz::evidence {
namespace {

TEST(CauseTally, WhatHasNoCauseIsCountedButNotKnown) {
  CauseTally tally;
  tally.add(OutageCause::Unknown, 7);
  tally.add(OutageCause::Provider);
  tally.add(OutageCause::Provider);
  EXPECT_EQ(tally.total(), 9);
  EXPECT_EQ(tally.known(), 2);
  // The unknown ones neither share nor outvote: the provider holds all that is known.
  ASSERT_EQ(tally.shares().size(), 1u);
  EXPECT_EQ(tally.shares()[0].percent, 100);
  EXPECT_EQ(tally.dominantCause(1, 1), OutageCause::Provider);
}

TEST(CauseTally, NothingKnownHasNoSharesAndNoDominantCause) {
  CauseTally tally;
  EXPECT_TRUE(tally.shares().empty());
  EXPECT_FALSE(tally.dominantCause(1, 1));
  tally.add(OutageCause::Unknown, 3);
  EXPECT_TRUE(tally.shares().empty());
  EXPECT_FALSE(tally.dominantCause(1, 3));
}

// Mixed outages count among the known ones and take their share, but are no side to blame.
TEST(CauseTally, MixedIsKnownButNeverTheDominantCause) {
  CauseTally tally;
  tally.add(OutageCause::Mixed, 3);
  tally.add(OutageCause::LocalNetwork, 1);
  EXPECT_EQ(tally.known(), 4);
  EXPECT_FALSE(tally.dominantCause(2, 3));
  const auto shares = tally.shares();
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].cause, OutageCause::Mixed);
  EXPECT_EQ(shares[0].percent, 75);
  EXPECT_EQ(shares[1].cause, OutageCause::LocalNetwork);
  EXPECT_EQ(shares[1].percent, 25);
}

TEST(CauseTally, ADominantCauseHoldsAtLeastTheGivenPart) {
  CauseTally tally;
  tally.add(OutageCause::NameService, 2);
  tally.add(OutageCause::Provider, 1);
  EXPECT_EQ(tally.dominantCause(2, 3), OutageCause::NameService);  // exactly two thirds
  tally.add(OutageCause::Provider, 1);
  EXPECT_FALSE(tally.dominantCause(2, 3));  // half
}

}  // namespace
}  // namespace kvz::evidence
