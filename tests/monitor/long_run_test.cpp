// A day of one-second outcomes with random outages, checked against the reference model.
#include <gtest/gtest.h>

#include "tests/monitor/reference_monitor.h"

namespace kvz::monitor {
namespace {

TEST_F(LongRunTest, ADayOfOutcomesAgreesWithTheReferenceModel) {
  view_.setKeepHistory(false);
  clock_.setNow(2012, 12, 14, 0, 0, 0);
  Random random(20121214);
  run(86'400, random, true);
  expectAgreement();
  // The day had outages of both kinds.
  EXPECT_GT(model_.disconnections, 20);
  EXPECT_GT(model_.timeouts, 20);
}

TEST_F(LongRunTest, RunsAcrossMidnightAgreeWithTheReferenceModel) {
  view_.setKeepHistory(false);
  clock_.setNow(2012, 12, 31, 18, 0, 0);
  Random random(7);
  run(12 * 3600, random, true);
  expectAgreement();
}

}  // namespace
}  // namespace kvz::monitor
