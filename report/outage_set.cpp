#include "report/outage_set.h"

#include <algorithm>

namespace kvz::report {

OutageSet::Added OutageSet::add(Moment begin, Moment end) {
  const auto length = std::int32_t(end - begin);
  if (spans_.empty() || begin >= spans_.back().begin + spans_.back().length) {
    spans_.push_back({begin, length, true});
    return Added::New;
  }
  // The first span that ends after this begin; every span from there that starts before this
  // end overlaps it.
  auto first = std::lower_bound(spans_.begin(), spans_.end(), begin,
                                [](const Span& s, Moment m) { return s.begin + s.length <= m; });
  auto last = first;
  while (last != spans_.end() && last->begin < end) ++last;
  if (first == last) {
    spans_.insert(first, {begin, length, true});
    return Added::New;
  }
  if (last - first == 1 && first->single && first->begin == begin && first->length == length) {
    return Added::Duplicate;
  }
  const Moment mergedBegin = std::min(begin, first->begin);
  const Moment mergedEnd = std::max(end, (last - 1)->begin + (last - 1)->length);
  *first = {mergedBegin, std::int32_t(mergedEnd - mergedBegin), false};
  spans_.erase(first + 1, last);
  return Added::Merged;
}

}  // namespace kvz::report
