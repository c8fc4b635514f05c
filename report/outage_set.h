#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
//
// A log may hold millions of outages, so they are kept packed: in blocks of about a kilobyte,
// each span as two variable-length numbers (the gap since the previous span's end, and its
// length), which takes two to four bytes for the outages of a home line instead of sixteen.
// A record out of order unpacks and repacks only the blocks it touches.
class OutageSet {
 public:
  enum class Added { New, Duplicate, Merged };
  Added add(Moment begin, Moment end);

  std::size_t size() const { return count_; }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Block& block : blocks_) {
      Moment previousEnd = block.base;
      const std::uint8_t* p = block.bytes.get();
      const std::uint8_t* const stop = p + block.size;
      while (p < stop) {
        const Moment begin = previousEnd + Moment(readNumber(p));
        previousEnd = begin + Moment(readNumber(p) >> 1);
        visit(begin, previousEnd);
      }
    }
  }

 private:
  struct Span {
    Moment begin;
    Moment length;
    bool single;  // one record, as written; a duplicate of it is recognised as such
  };
  struct Block {
    Moment base = 0;                        // the begin of its first span
    Moment end = 0;                         // the end of its last span
    std::size_t size = 0;                   // the bytes used
    std::unique_ptr<std::uint8_t[]> bytes;  // kBlockBytes of them
  };
  static constexpr std::size_t kBlockBytes = 1024;

  // Seven bits a byte, low bits first; the high bit says another byte follows.
  static std::uint64_t readNumber(const std::uint8_t*& p) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = *p++;
      value |= std::uint64_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  static void pack(std::vector<Block>& blocks, const Span& span);
  static void unpack(const Block& block, std::vector<Span>& spans);

  std::vector<Block> blocks_;
  std::size_t count_ = 0;
};

}  // namespace kvz::report
