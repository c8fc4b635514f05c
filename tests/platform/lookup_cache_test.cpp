// The positive-answer cache on a fake clock: kept for its TTL, never longer than a day.
#include "platform/lookup_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace kvz::platform {
namespace {

struct CacheCase {
  const char* name;
  std::int64_t ttlSeconds;  // of the answer kept as "Line.Kvz.Test."
  const char* askedAs;
  std::int64_t askedAfterMs;
  bool found;
};

class LookupCacheKeeping : public ::testing::TestWithParam<CacheCase> {};

// The cache's clock reads nowMs by reference, so adding to it ages the answer without any waiting.
// Addresses are compared only on a hit, as a miss is an empty optional.
TEST_P(LookupCacheKeeping, AnswersWithinItsTimeToLive) {
  const CacheCase& c = GetParam();
  // Starting away from zero shows that expiry counts from the moment of keeping: a TTL of 300 s
  // ends at 5'300'000 ms.
  std::int64_t nowMs = 5'000'000;
  LookupCache cache([&nowMs] { return nowMs; });
  HostEntry entry{"line.kvz.test", {}, {0x0302010A}};
  cache.keep("Line.Kvz.Test.", entry, c.ttlSeconds);
  nowMs += c.askedAfterMs;
  const std::optional<HostEntry> found = cache.find(c.askedAs);
  ASSERT_EQ(found.has_value(), c.found);
  if (found) {
    EXPECT_EQ(found->addresses, entry.addresses);
  }
}

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// The end of a lifetime is exclusive: 300 s is 300'000 ms, found at 299'999 and gone at 300'000.
// Seven days are cut to 86'400'000 ms, with the same edge.
INSTANTIATE_TEST_SUITE_P(
    Answers, LookupCacheKeeping,
    ::testing::Values(
        CacheCase{"KeptJustBeforeItsTtlEnds", 300, "line.kvz.test", 299'999, true},
        CacheCase{"ExpiredAtItsTtl", 300, "line.kvz.test", 300'000, false},
        CacheCase{"NameComparedWithoutCaseOrFinalDot", 300, "LINE.kvz.test.", 0, true},
        CacheCase{"OtherNameIsNotAnswered", 300, "other.kvz.test", 0, false},
        CacheCase{"LongTtlKeptForADay", 7 * 24 * 3600, "line.kvz.test", kDayMs - 1, true},
        CacheCase{"LongTtlCappedAtOneDay", 7 * 24 * 3600, "line.kvz.test", kDayMs, false},
        CacheCase{"ZeroTtlIsNotKept", 0, "line.kvz.test", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// At 20 s the 10 s answer for a has expired and the 100 s one for b has not, so keeping c leaves
// two. No find comes before the size is read, so the drop cannot depend on someone asking for a.
TEST(LookupCache, ClearForgetsEverythingAndExpiredAnswersAreDroppedWhenOthersAreKept) {
  std::int64_t nowMs = 0;
  LookupCache cache([&nowMs] { return nowMs; });
  cache.keep("a.kvz.test", HostEntry{"a.kvz.test", {}, {1}}, 10);
  cache.keep("b.kvz.test", HostEntry{"b.kvz.test", {}, {2}}, 100);
  nowMs = 20'000;
  cache.keep("c.kvz.test", HostEntry{"c.kvz.test", {}, {3}}, 100);
  EXPECT_EQ(cache.size(), 2u) << "the expired answer goes";
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.find("b.kvz.test"));
}

}  // namespace
}  // namespace kvz::platform
