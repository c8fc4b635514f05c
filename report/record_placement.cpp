#include "report/record_placement.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "report/outage_matching.h"
#include "report/period_evidence.h"

namespace kvz::report {

namespace {

// How far back a night's sleep is looked for: a laptop closed for a long holiday.
constexpr int kMaxDaysBack = 60;
// kvz.log writes seconds; kvz.db milliseconds, measured the same way.
constexpr std::int64_t kToleranceSeconds = 2;

std::int64_t wallDistance(std::int64_t a, std::int64_t b) {
  const std::int64_t d = std::llabs(a - b);
  return std::min(d, kSecondsPerDay - d);
}

}  // namespace

RecordPlacement::RecordPlacement(Sink sink,
                                 const std::vector<evidence::OutageRecord>* databaseOutages)
    : sink_(std::move(sink)), databaseOutages_(databaseOutages) {}

// The database outage with the record's written down time and length that ended on the record's
// date, detected before the moment the record was read as.
std::optional<LogLine> RecordPlacement::fromDatabase(const LogLine& record) const {
  if (databaseOutages_ == nullptr || databaseOutages_->empty()) return std::nullopt;
  const auto& outages = *databaseOutages_;
  if (matchingOutage(outages, record.begin)) return std::nullopt;  // already where it belongs
  const DayNumber writtenDay = dayOf(record.end);
  const std::int64_t writtenTime = wallClockSecond(record.begin);
  if (upIndex_.empty()) {
    for (std::size_t i = 0; i < outages.size(); ++i) {
      if (outages[i].kind == evidence::OutageKind::Outage && outages[i].detectedUpAt) {
        upIndex_.emplace_back(secondOf(*outages[i].detectedUpAt), i);
      }
    }
    std::sort(upIndex_.begin(), upIndex_.end());
  }
  // The outages that came back on the record's date.
  auto it = std::lower_bound(upIndex_.begin(), upIndex_.end(),
                             std::pair{startOfDay(writtenDay), std::size_t(0)});
  const Moment dayEnd = startOfDay(writtenDay + 1);
  std::optional<LogLine> found;
  for (; it != upIndex_.end() && it->first < dayEnd; ++it) {
    const evidence::OutageRecord& outage = outages[it->second];
    const Moment down = secondOf(outage.detectedDownAt);
    if (down >= record.begin) continue;
    if (wallDistance(wallClockSecond(down), writtenTime) > kToleranceSeconds) continue;
    if (std::llabs(outage.detectedLengthMs / 1000 - record.lengthSeconds()) > kToleranceSeconds) {
      continue;
    }
    // The latest that fits, as the record's own reading would take.
    if (!found || down > found->begin) {
      found = LogLine{LineKind::Outage, down, down + record.lengthSeconds()};
    }
  }
  return found;
}

void RecordPlacement::add(const std::optional<LogLine>& line) {
  if (!line) {
    if (held_.empty()) {
      sink_(line);
    } else {
      held_.push_back(line);
    }
    return;
  }
  if (line->kind == LineKind::Outage) {
    const std::optional<LogLine> placed = fromDatabase(*line);
    held_.push_back(placed ? placed : line);
    if (held_.size() > kMaxHeld) {
      // The newest record stands for the line after the others.
      const std::optional<LogLine> newest = held_.back();
      held_.pop_back();
      placeHeld(newest->begin);
      handOnHeld();
      held_.push_back(newest);
    }
    return;
  }
  if (!held_.empty()) {
    placeHeld(line->begin);
    handOnHeld();
  }
  sink_(line);
  before_ = line->end;
}

void RecordPlacement::placeHeld(Moment next) {
  Moment bound = next;
  for (std::size_t i = held_.size(); i-- > 0;) {
    if (!held_[i]) continue;
    LogLine& record = *held_[i];
    if (record.kind == LineKind::Outage && record.begin > bound) {
      // The line before it bounds it from below, unless that one lies past the bound too: it
      // is out of place as well and goes back in its turn.
      std::optional<Moment> lower = before_;
      for (std::size_t j = i; j-- > 0;) {
        if (held_[j] && held_[j]->begin <= bound) {
          lower = held_[j]->end;
          break;
        }
      }
      const DayNumber day = dayOf(record.begin);
      const std::int64_t time = wallClockSecond(record.begin);
      const std::int64_t length = record.lengthSeconds();
      for (int back = 1; back <= kMaxDaysBack; ++back) {
        Moment candidate = momentAt(DayNumber(day - back), time);
        if (const auto later = repeatedLater(candidate); later && *later + length <= bound) {
          candidate = *later;
        }
        if (candidate + length > bound) continue;
        if (!lower || candidate >= *lower) {
          record.begin = candidate;
          record.end = candidate + length;
        }
        break;
      }
    }
    bound = record.begin;
  }
}

void RecordPlacement::handOnHeld() {
  for (const auto& line : held_) {
    sink_(line);
    if (line) before_ = line->end;
  }
  held_.clear();
}

void RecordPlacement::finish() {
  handOnHeld();
}

}  // namespace kvz::report
