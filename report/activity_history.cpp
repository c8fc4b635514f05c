#include "report/activity_history.h"

#include <algorithm>

namespace kvz::report {

namespace {

// The local day a run of moments in time order falls on, with its bounds, so that the many
// outages of one day look the day up once: the C library's time zone rules are asked only
// when a moment leaves the day.
class DayCursor {
 public:
  explicit DayCursor(std::map<DayNumber, DayActivity>& days) : days_(days) {}

  // Calls part(activity, begin, end, cursor) for the piece of [begin, end) on each local day it
  // covers.
  template <typename Part>
  void forEachDayPart(Moment begin, Moment end, Part part) {
    if (begin == end) {
      moveTo(begin);
      part(*activity_, begin, end);
      return;
    }
    for (Moment from = begin; from < end;) {
      moveTo(from);
      const Moment to = std::min(end, end_);
      part(*activity_, from, to);
      from = to;
    }
  }

  // Adds the seconds of [begin, end), all on the current day, to its quarter hours of
  // wall-clock time. The hour repeated when the clock goes back lands twice on the same slots,
  // so slots are capped at their length.
  void addToSlots(std::array<std::uint16_t, kSlotsPerDay>& slots, Moment begin, Moment end) const {
    // On a day without a clock change the wall-clock time is the distance from midnight.
    const bool plainDay = end_ - start_ == kSecondsPerDay;
    for (Moment from = begin; from < end;) {
      const std::int64_t wall = plainDay ? from - start_ : wallClockSecond(from);  // 0..86399
      const auto slot = std::size_t(wall / kSecondsPerSlot);
      const Moment to = std::min(end, from + (std::int64_t(slot + 1) * kSecondsPerSlot - wall));
      slots[slot] =
          std::uint16_t(std::min<std::int64_t>(kSecondsPerSlot, slots[slot] + (to - from)));
      from = to;
    }
  }

 private:
  void moveTo(Moment moment) {
    if (activity_ != nullptr && moment >= start_ && moment < end_) return;
    const DayNumber day = dayOf(moment);
    start_ = startOfDay(day);
    end_ = startOfDay(day + 1);
    activity_ = &days_[day];
  }

  std::map<DayNumber, DayActivity>& days_;
  DayActivity* activity_ = nullptr;  // std::map keeps its elements in place
  Moment start_ = 0;
  Moment end_ = 0;
};

}  // namespace

ActivityHistory::ActivityHistory(ReportPeriod period, std::optional<Moment> now)
    : period_(period), now_(now) {}

void ActivityHistory::noteMoment(Moment moment) {
  if (!totals_.firstMoment || moment < *totals_.firstMoment) totals_.firstMoment = moment;
  if (!totals_.lastMoment || moment > *totals_.lastMoment) totals_.lastMoment = moment;
}

void ActivityHistory::addBadLine() {
  ++totals_.lines;
  ++totals_.badLines;
  if (totals_.firstBadLineNumbers.size() < kMaxNotedBadLines) {
    totals_.firstBadLineNumbers.push_back(totals_.lines);
  }
}

bool ActivityHistory::isSuspect(const LogLine& line) const {
  if (now_ && line.end > *now_) return true;
  // kvz writes a record when the outage ends, inside the session its start line opened.
  return line.kind == LineKind::Outage && open_ && open_->startKnown &&
         line.begin < open_->start - kSecondsPerDay;
}

void ActivityHistory::noteSuspect(const LogLine& line) {
  ++totals_.suspectLines;
  if (suspects_.size() < kMaxNotedSuspects) suspects_.push_back({totals_.lines, line});
}

void ActivityHistory::addLine(const LogLine& line) {
  ++totals_.lines;
  if (isSuspect(line)) {
    noteSuspect(line);
    return;
  }
  switch (line.kind) {
    case LineKind::Start:
      if (open_) closeSession(open_->lastSeen, false);
      open_ = SessionNote{line.begin, line.begin, true, totals_.lines};
      break;
    case LineKind::Stop:
      if (!open_) open_ = SessionNote{line.begin, line.begin, false, totals_.lines};
      closeSession(line.begin, true);
      break;
    case LineKind::Outage:
      if (!open_) open_ = SessionNote{line.begin, line.end, false, totals_.lines};
      if (!open_->startKnown) ++totals_.recordsWithoutStart;
      open_->lastSeen = std::max(open_->lastSeen, line.end);
      switch (outages_.add(line.begin, line.end)) {
        case OutageSet::Added::Duplicate:
          ++totals_.duplicates;
          break;
        case OutageSet::Added::Merged:
          ++totals_.mergedOverlaps;
          break;
        case OutageSet::Added::New:
          break;
      }
      break;
  }
}

void ActivityHistory::closeSession(Moment end, bool endKnown) {
  const SessionNote session = *open_;
  open_.reset();
  const Moment sessionEnd = std::max(session.start, endKnown ? end : session.lastSeen);
  if (sessionEnd - session.start > kMaxSessionSeconds) {
    // One of its two dates is damage; the start line is set apart, and nothing is credited.
    ++totals_.suspectLines;
    if (suspects_.size() < kMaxNotedSuspects) {
      suspects_.push_back({session.startLine, {LineKind::Start, session.start, session.start}});
    }
    return;
  }
  const bool inPeriod = session.start == sessionEnd
                            ? session.start >= period_.begin() && session.start < period_.end()
                            : session.start < period_.end() && sessionEnd > period_.begin();
  if (!inPeriod) return;
  ++totals_.sessions;
  sessions_.push_back({session.start, sessionEnd, session.startKnown, endKnown});
  if (!session.startKnown) {
    ++totals_.sessionsWithoutStart;
  } else if (!endKnown) {
    ++totals_.sessionsEndedUnknown;
    if (unknownEnds_.size() < kMaxNotedUnknownEnds) unknownEnds_.push_back(session);
  }
  const Moment begin = std::max(session.start, period_.begin());
  const Moment finish = std::min(sessionEnd, period_.end());
  noteMoment(begin);
  noteMoment(std::max(begin, finish));
  if (finish > begin) monitored_.emplace_back(begin, finish);
}

void ActivityHistory::finish() {
  if (open_) closeSession(open_->lastSeen, false);
  countDays();
}

std::optional<OutageSpan> ActivityHistory::clipped(Moment begin, Moment end) const {
  const Moment from = std::max(begin, period_.begin());
  const Moment to = std::min(end, period_.end());
  if (from >= to) return std::nullopt;
  return OutageSpan{from, to, begin, end};
}

std::vector<OutageSpan> ActivityHistory::outages() const {
  std::vector<OutageSpan> spans;
  forEachOutage([&spans](const OutageSpan& span) { spans.push_back(span); });
  return spans;
}

void ActivityHistory::countDays() {
  // Sessions may overlap (two logs pasted together): the monitored time is their union.
  std::sort(monitored_.begin(), monitored_.end());
  std::vector<std::pair<Moment, Moment>> merged;
  for (const auto& span : monitored_) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  monitored_.clear();
  monitored_.shrink_to_fit();
  DayCursor cursor(days_);
  for (const auto& [begin, end] : merged) {
    totals_.monitoredSeconds += end - begin;
    cursor.forEachDayPart(begin, end, [&cursor](DayActivity& activity, Moment from, Moment to) {
      activity.monitoredSeconds += to - from;
      cursor.addToSlots(activity.monitoredBySlot, from, to);
    });
  }
  forEachOutage([this, &cursor](const OutageSpan& outage) {
    ++totals_.outages;
    totals_.downSeconds += outage.lengthSeconds();
    if (!totals_.longestOutage || outage.lengthSeconds() > totals_.longestOutage->lengthSeconds()) {
      totals_.longestOutage = outage;
    }
    noteMoment(outage.begin);
    noteMoment(outage.end);
    cursor.forEachDayPart(outage.begin, outage.end,
                          [this, &cursor](DayActivity& activity, Moment from, Moment to) {
                            ++activity.outages;
                            ++totals_.outageDayParts;
                            activity.downSeconds += to - from;
                            activity.longestSeconds = std::max(activity.longestSeconds, to - from);
                            cursor.addToSlots(activity.downBySlot, from, to);
                          });
  });
}

}  // namespace kvz::report
