/*
 * Checks how OutageSet files, merges and counts outages that arrive in any order. A table of short
 * cases states the answer of each add and the spans kept; a long pseudo-random run then makes the
 * same adds to the set and to a plain sorted vector, and both must agree at each step and at the
 * end. Spans that only touch stay separate throughout.
 */
#include "report/outage_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvz::report {
namespace {

using Spans = std::vector<std::pair<Moment, Moment>>;
using Added = OutageSet::Added;

// Nothing is sorted here, so comparing the result also checks that forEach goes in time order.
Spans spansOf(const OutageSet& set) {
  Spans spans;
  set.forEach([&spans](Moment begin, Moment end) { spans.emplace_back(begin, end); });
  return spans;
}

// results holds one answer per entry of added, in the same order.
struct Records {
  std::string name;
  Spans added;                 // in the order the log has them
  std::vector<Added> results;  // what each add said
  Spans kept;
};

class OutageSetRecords : public ::testing::TestWithParam<Records> {};

TEST_P(OutageSetRecords, KeepsDisjointOutagesInTimeOrder) {
  OutageSet set;
  std::vector<Added> results;
  for (const auto& [begin, end] : GetParam().added) results.push_back(set.add(begin, end));
  EXPECT_EQ(results, GetParam().results);
  EXPECT_EQ(spansOf(set), GetParam().kept);
  EXPECT_EQ(set.size(), GetParam().kept.size());
}

// {100, 120} and {120, 130} share only a boundary, so both are New. {110, 150} overlaps {100, 120}
// and widens it to {100, 150}; {90, 100} then ends where that begins and is New again. {110, 210}
// reaches into two outages and leaves one, {100, 220}. A span equal to a merged outage answers
// Merged, not Duplicate, because no single record had those bounds.
INSTANTIATE_TEST_SUITE_P(
    Outages, OutageSetRecords,
    ::testing::Values(
        Records{"InTimeOrder",
                {{100, 120}, {120, 130}, {500, 560}},
                {Added::New, Added::New, Added::New},
                {{100, 120}, {120, 130}, {500, 560}}},
        Records{"LateRecordGoesInPlace",
                {{100, 120}, {500, 560}, {300, 320}, {10, 20}},
                {Added::New, Added::New, Added::New, Added::New},
                {{10, 20}, {100, 120}, {300, 320}, {500, 560}}},
        Records{"SameRecordTwiceCountsOnce",
                {{100, 120}, {500, 560}, {100, 120}},
                {Added::New, Added::New, Added::Duplicate},
                {{100, 120}, {500, 560}}},
        Records{"OverlapMerges",
                {{100, 120}, {110, 150}, {90, 100}},
                {Added::New, Added::Merged, Added::New},
                {{90, 100}, {100, 150}}},
        Records{"RecordAcrossTwoOutagesJoinsThem",
                {{100, 120}, {200, 220}, {300, 320}, {110, 210}},
                {Added::New, Added::New, Added::New, Added::Merged},
                {{100, 220}, {300, 320}}},
        Records{"CopyOfAMergedOutageIsNoDuplicate",
                {{100, 120}, {110, 150}, {100, 150}},
                {Added::New, Added::Merged, Added::Merged},
                {{100, 150}}},
        Records{"BeforeNineteenSeventyAndFarApart",
                {{-5'000'000'000, -4'999'999'000}, {250'000'000'000, 250'000'000'011}, {-10, 5}},
                {Added::New, Added::New, Added::New},
                {{-5'000'000'000, -4'999'999'000}, {-10, 5}, {250'000'000'000, 250'000'000'011}}},
        Records{"LongOutage",
                {{0, 9999 * 3600}, {3600, 7200}},
                {Added::New, Added::Merged},
                {{0, 9999 * 3600}}}),
    [](const auto& info) { return info.param.name; });

// The same rules on a plain list of spans, to check the packed set against on many records.
struct PlainSpan {
  Moment begin;
  Moment end;
  // True while the span is one record as it was added. Any merge clears it for good, even one that
  // leaves the bounds unchanged.
  bool single;
};
// Needs spans sorted and disjoint, and leaves them so. The overlapped spans are those from first
// up to, but not including, last.
Added addPlain(std::vector<PlainSpan>& spans, Moment begin, Moment end) {
  // With <=, a span that ends exactly at begin is passed over as not overlapping.
  std::size_t first = 0;
  while (first < spans.size() && spans[first].end <= begin) ++first;
  std::size_t last = first;
  while (last < spans.size() && spans[last].begin < end) ++last;
  // Nothing overlaps, and first is the place that keeps the time order.
  if (first == last) {
    spans.insert(spans.begin() + std::ptrdiff_t(first), {begin, end, true});
    return Added::New;
  }
  if (last - first == 1 && spans[first].single && spans[first].begin == begin &&
      spans[first].end == end) {
    return Added::Duplicate;
  }
  // In a sorted, disjoint list the first overlapped span has the earliest begin and the last one
  // the latest end. {110, 210} over {100, 120} and {200, 220} gives {100, 220}. This must be
  // worked out before the erase removes those spans.
  const PlainSpan merged{std::min(begin, spans[first].begin), std::max(end, spans[last - 1].end),
                         false};
  spans.erase(spans.begin() + std::ptrdiff_t(first), spans.begin() + std::ptrdiff_t(last));
  spans.insert(spans.begin() + std::ptrdiff_t(first), merged);
  return Added::Merged;
}

// Thousands of outages fill many blocks; records then arrive out of order (two logs pasted
// together), some copies, some overlapping one or several outages across block boundaries.
TEST(OutageSetPacking, ManyRecordsOutOfOrderGiveWhatAPlainListGives) {
  // The fixed seed repeats the same records on each run. Plain % is used because the standard
  // fixes this generator's output but not that of its distributions.
  std::mt19937_64 random(20121214);
  OutageSet set;
  std::vector<PlainSpan> plain;
  Moment next = 1'355'443'200;
  std::vector<std::pair<Moment, Moment>> written;
  for (int i = 0; i < 20'000; ++i) {
    // Gaps and lengths are at least 11 s, so these outages never overlap; the small shifts below
    // rely on that.
    next += 11 + Moment(random() % 90'000);
    const Moment end = next + 11 + Moment(random() % 600);
    ASSERT_EQ(set.add(next, end), addPlain(plain, next, end));
    written.emplace_back(next, end);
    next = end;
  }
  for (int i = 0; i < 3'000; ++i) {
    // written keeps the bounds as first added, so a pick may meet an outage that has since been
    // merged; a copy then answers Merged.
    const auto& [begin, end] = written[random() % written.size()];
    Moment from = begin;
    Moment to = end;
    switch (random() % 4) {
      case 0:  // a copy
        break;
      case 1:  // overlapping its start
        // From 5 s before the start to 3 s after it: too short to reach the previous outage as
        // written.
        from -= 5;
        to = from + 8;
        break;
      case 2:  // reaching over the next outages
        // Up to 399,999 s more, over four days, while gaps are at most about 25 hours.
        to += Moment(random() % 400'000);
        break;
      case 3:  // in a gap before it
        // One second, from 8 to 7 s before the start, which fits inside even the shortest gap of
        // 11 s.
        from -= 8;
        to = from + 1;
        break;
    }
    ASSERT_EQ(set.add(from, to), addPlain(plain, from, to)) << "record " << i;
  }
  // Equal answers do not prove equal bounds, so the spans themselves are compared as well.
  Spans expected;
  for (const PlainSpan& span : plain) expected.emplace_back(span.begin, span.end);
  EXPECT_EQ(spansOf(set), expected);
  EXPECT_EQ(set.size(), plain.size());
}

}  // namespace
}  // namespace kvz::report
