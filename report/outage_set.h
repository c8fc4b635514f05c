#pragma once

#include <cstdint>
#include <deque>

#include "report/civil_date.h"

namespace kvz::report {

// An outage as the report shows it: [begin, end), and the whole outage when the report's period
// cut it.
struct OutageSpan {
  Moment begin = 0;
  Moment end = 0;
  Moment wholeBegin = 0;
  Moment wholeEnd = 0;
  std::int64_t lengthSeconds() const { return end - begin; }
  bool isCut() const { return begin != wholeBegin || end != wholeEnd; }
};

// The outages of a log as disjoint spans in time order. Two records of the same outage (a log
// copied into itself, two monitors writing one file) have the same start and length, which two
// real outages cannot share: the second is a duplicate. Records that overlap are merged into one
// outage, so no second of downtime counts twice. Records nearly always come in time order, so
// adding one is usually an append.
class OutageSet {
 public:
  enum class Added { New, Duplicate, Merged };
  Added add(Moment begin, Moment end);

  std::size_t size() const { return spans_.size(); }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Span& span : spans_) visit(span.begin, span.begin + span.length);
  }

 private:
  struct Span {
    Moment begin;
    std::int32_t length;
    bool single;  // one record, as written; a duplicate of it is recognised as such
  };
  // A deque grows without moving what it holds: a million spans are never copied at once.
  std::deque<Span> spans_;
};

}  // namespace kvz::report
