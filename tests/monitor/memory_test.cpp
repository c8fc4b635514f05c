// The monitor keeps nothing per outcome or per outage: over a simulated day its memory grows by
// the event list's lines and nothing else.
#include <gtest/gtest.h>

#include "tests/monitor/heap_counter.h"
#include "tests/monitor/reference_monitor.h"

namespace kvz::monitor {
namespace {

using testing::liveHeapBytes;

class MemoryTest : public LongRunTest {
 protected:
  void SetUp() override {
    view_.setKeepHistory(false);
    clock_.setNow(2012, 12, 14, 0, 0, 0);
    // Warm up: the first lines and log records load the formatting and conversion code.
    reply(20);
    outage(20'000);
    outage(4'000);
    feedModel_ = false;
    dropEventLines();
  }
  void dropEventLines() { QStringList().swap(view_.eventLines); }
};

TEST_F(MemoryTest, OutcomesWithoutAChangeKeepNothing) {
  Random random(1);
  const std::int64_t before = liveHeapBytes();
  run(20'000, random, false);
  EXPECT_TRUE(view_.eventLines.isEmpty());
  EXPECT_EQ(liveHeapBytes(), before);
}

TEST_F(MemoryTest, ADayOfOutagesKeepsOnlyItsEventLines) {
  Random random(42);
  const std::int64_t before = liveHeapBytes();
  run(86'400, random, true);
  ASSERT_GT(view_.eventLines.size(), 100);
  const std::int64_t withLines = liveHeapBytes();
  std::int64_t textBytes = 0;
  for (const QString& line : view_.eventLines) textBytes += line.size() * 2;
  EXPECT_GE(withLines - before, textBytes);

  dropEventLines();
  // Without its lines, the monitor is back to its size before the day (the texts it keeps,
  // such as the day of the count, may differ by a few bytes).
  EXPECT_LE(liveHeapBytes() - before, 256)
      << view_.eventLines.size() << " lines dropped; growth with them " << withLines - before;
}

}  // namespace
}  // namespace kvz::monitor
