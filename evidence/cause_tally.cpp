/*
 * Counts per cause sit in an array indexed by the enum's value; totals, shares and the dominant
 * cause are worked out from it on each call, the last two against the known count alone.
 */
#include "evidence/cause_tally.h"

#include <algorithm>
#include <numeric>

namespace kvz::evidence {

void CauseTally::add(OutageCause cause, std::int64_t count) {
  counts_[std::size_t(cause)] += count;
}

std::int64_t CauseTally::total() const {
  return std::accumulate(counts_.begin(), counts_.end(), std::int64_t{0});
}

std::vector<CauseShare> CauseTally::shares() const {
  std::vector<CauseShare> shares;
  const std::int64_t known = this->known();
  if (known <= 0) return shares;
  std::vector<std::int64_t> remainders;
  int given = 0;
  for (OutageCause cause : {OutageCause::LocalNetwork, OutageCause::Provider,
                            OutageCause::NameService, OutageCause::Mixed}) {
    if (of(cause) <= 0) continue;
    shares.push_back({cause, of(cause), 0});
  }
  // Largest share first; equal shares keep the fixed order above.
  std::stable_sort(shares.begin(), shares.end(),
                   [](const CauseShare& a, const CauseShare& b) { return a.count > b.count; });
  for (CauseShare& share : shares) {
    share.percent = int(100 * share.count / known);
    // Filled after the sort, so each remainder has the index of its share.
    remainders.push_back(100 * share.count % known);
    given += share.percent;
  }
  // The points left over go to the largest remainders, the first listed on equal remainders.
  for (; given < 100; ++given) {
    // Counts 1, 1, 1 give 33 each with one point left, and the first becomes 34; the -1 below
    // stops a share taking a second point.
    const auto largest = std::max_element(remainders.begin(), remainders.end());
    ++shares[std::size_t(largest - remainders.begin())].percent;
    *largest = -1;
  }
  return shares;
}

std::optional<OutageCause> CauseTally::dominantCause(std::int64_t parts, std::int64_t outOf) const {
  const std::int64_t known = this->known();
  if (known <= 0) return std::nullopt;
  for (OutageCause cause : kSingleCauses) {
    // Multiplied out to avoid division: 4 of 6 known meets 2 out of 3, as 12 >= 12.
    if (of(cause) * outOf >= known * parts) return cause;
  }
  return std::nullopt;
}

}  // namespace kvz::evidence
