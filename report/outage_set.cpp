#include "report/outage_set.h"

#include <algorithm>

namespace kvz::report {

namespace {

// Writes the number at out; returns the position after it.
std::uint8_t* writeNumber(std::uint8_t* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = std::uint8_t(value | 0x80);
    value >>= 7;
  }
  *out++ = std::uint8_t(value);
  return out;
}

// The widest a span packs: two numbers of 64 bits, ten bytes each.
constexpr std::size_t kMaxSpanBytes = 20;

}  // namespace

void OutageSet::pack(std::vector<Block>& blocks, const Span& span) {
  if (blocks.empty() || blocks.back().size + kMaxSpanBytes > kBlockBytes) {
    Block block;
    block.base = span.begin;
    block.end = span.begin;
    block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes);
    blocks.push_back(std::move(block));
  }
  Block& block = blocks.back();
  // Spans are disjoint and in order, so the gap is never negative.
  std::uint8_t* const start = block.bytes.get() + block.size;
  std::uint8_t* end = writeNumber(start, std::uint64_t(span.begin - block.end));
  end = writeNumber(end, (std::uint64_t(span.length) << 1) | (span.single ? 1u : 0u));
  block.size += std::size_t(end - start);
  block.end = span.begin + span.length;
}

void OutageSet::unpack(const Block& block, std::vector<Span>& spans) {
  Moment previousEnd = block.base;
  const std::uint8_t* p = block.bytes.get();
  const std::uint8_t* const stop = p + block.size;
  while (p < stop) {
    const Moment begin = previousEnd + Moment(readNumber(p));
    const std::uint64_t lengthAndSingle = readNumber(p);
    spans.push_back({begin, Moment(lengthAndSingle >> 1), (lengthAndSingle & 1) != 0});
    previousEnd = begin + Moment(lengthAndSingle >> 1);
  }
}

OutageSet::Added OutageSet::add(Moment begin, Moment end) {
  const Moment length = end - begin;
  if (blocks_.empty() || begin >= blocks_.back().end) {
    pack(blocks_, {begin, length, true});
    ++count_;
    return Added::New;
  }
  // The blocks the record may touch: from the first whose last span ends after this begin (the
  // blocks' ends rise with their spans') through those that start before this end.
  const auto firstBlock = std::upper_bound(blocks_.begin(), blocks_.end(), begin,
                                           [](Moment m, const Block& b) { return m < b.end; });
  auto lastBlock = firstBlock + 1;
  while (lastBlock != blocks_.end() && lastBlock->base < end) ++lastBlock;
  std::vector<Span> spans;
  for (auto block = firstBlock; block != lastBlock; ++block) unpack(*block, spans);
  const std::size_t unpacked = spans.size();

  // The first span that ends after this begin; every span from there that starts before this
  // end overlaps it.
  Added added = Added::New;
  auto first = std::lower_bound(spans.begin(), spans.end(), begin,
                                [](const Span& s, Moment m) { return s.begin + s.length <= m; });
  auto last = first;
  while (last != spans.end() && last->begin < end) ++last;
  if (first == last) {
    spans.insert(first, {begin, length, true});
  } else if (last - first == 1 && first->single && first->begin == begin &&
             first->length == length) {
    return Added::Duplicate;
  } else {
    const Moment mergedBegin = std::min(begin, first->begin);
    const Moment mergedEnd = std::max(end, (last - 1)->begin + (last - 1)->length);
    *first = {mergedBegin, mergedEnd - mergedBegin, false};
    spans.erase(first + 1, last);
    added = Added::Merged;
  }
  count_ = count_ + spans.size() - unpacked;

  std::vector<Block> packed;
  for (const Span& span : spans) pack(packed, span);
  const auto at = blocks_.erase(firstBlock, lastBlock);
  blocks_.insert(at, std::make_move_iterator(packed.begin()),
                 std::make_move_iterator(packed.end()));
  return added;
}

}  // namespace kvz::report
