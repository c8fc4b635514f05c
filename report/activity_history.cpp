#include "report/activity_history.h"

#include <algorithm>

namespace kvz::report {

namespace {

// Calls part(day, begin, end) for the piece of [begin, end) on each day it covers.
template <typename Part>
void forEachDayPart(Moment begin, Moment end, Part part) {
  if (begin == end) {
    part(dayOf(begin), begin, end);
    return;
  }
  for (Moment from = begin; from < end;) {
    const DayNumber day = dayOf(from);
    const Moment to = std::min(end, startOfDay(day + 1));
    part(day, from, to);
    from = to;
  }
}

// Adds the seconds of [begin, end), all on one day, to that day's quarter hours. Slots and
// days are capped at their length, since a damaged log may hold overlapping spans.
void addToSlots(std::array<std::uint16_t, kSlotsPerDay>& slots, Moment begin, Moment end) {
  const Moment dayStart = startOfDay(dayOf(begin));
  for (Moment from = begin; from < end;) {
    const auto slot = static_cast<std::size_t>((from - dayStart) / kSecondsPerSlot);
    const Moment to = std::min(end, dayStart + static_cast<Moment>(slot + 1) * kSecondsPerSlot);
    slots[slot] = static_cast<std::uint16_t>(
        std::min<std::int64_t>(kSecondsPerSlot, slots[slot] + (to - from)));
    from = to;
  }
}

void addCapped(std::int64_t& total, std::int64_t seconds, std::int64_t& grandTotal) {
  const std::int64_t added = std::min(kSecondsPerDay - total, seconds);
  total += added;
  grandTotal += added;
}

}  // namespace

ActivityHistory::ActivityHistory(ReportPeriod period, OutageHandler onOutage)
    : period_(period), onOutage_(std::move(onOutage)) {}

bool ActivityHistory::overlapsPeriod(Moment begin, Moment end) const {
  if (begin == end) return begin >= period_.begin() && begin < period_.end();
  return begin < period_.end() && end > period_.begin();
}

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

void ActivityHistory::addLine(const LogLine& line) {
  ++totals_.lines;
  switch (line.kind) {
    case LineKind::Start:
      if (open_) closeSession(open_->lastSeen, false);
      open_ = SessionNote{line.begin, line.begin, true};
      break;
    case LineKind::Stop:
      if (!open_) open_ = SessionNote{line.begin, line.begin, false};
      closeSession(line.begin, true);
      break;
    case LineKind::Outage:
      if (!open_) open_ = SessionNote{line.begin, line.end, false};
      open_->lastSeen = std::max(open_->lastSeen, line.end);
      addOutage(line);
      break;
  }
}

void ActivityHistory::finish() {
  if (open_) closeSession(open_->lastSeen, false);
}

void ActivityHistory::addOutage(const LogLine& outage) {
  if (!overlapsPeriod(outage.begin, outage.end)) return;
  ++totals_.outages;
  if (!totals_.longestOutage || outage.lengthSeconds() > totals_.longestOutage->lengthSeconds()) {
    totals_.longestOutage = outage;
  }
  if (onOutage_) onOutage_(outage);
  if (listedOutages_.size() < kMaxListedOutages) listedOutages_.push_back(outage);

  const Moment begin = std::max(outage.begin, period_.begin());
  const Moment end = std::min(outage.end, period_.end());
  noteMoment(begin);
  noteMoment(end);
  forEachDayPart(begin, end, [this](DayNumber day, Moment from, Moment to) {
    DayActivity& activity = days_[day];
    ++activity.outages;
    addCapped(activity.downSeconds, to - from, totals_.downSeconds);
    activity.longestSeconds = std::max(activity.longestSeconds, to - from);
    addToSlots(activity.downBySlot, from, to);
  });
}

void ActivityHistory::closeSession(Moment end, bool endKnown) {
  const SessionNote session = *open_;
  open_.reset();
  Moment sessionEnd = std::max(session.start, endKnown ? end : session.lastSeen);
  if (sessionEnd - session.start > kMaxSessionSeconds) sessionEnd = session.start;
  if (!overlapsPeriod(session.start, sessionEnd)) return;
  ++totals_.sessions;
  if (!session.startKnown) ++totals_.sessionsWithoutStart;
  if (!endKnown) {
    ++totals_.sessionsEndedUnknown;
    if (unknownEnds_.size() < kMaxNotedUnknownEnds) unknownEnds_.push_back(session);
  }
  addMonitored(session.start, sessionEnd);
}

void ActivityHistory::addMonitored(Moment begin, Moment end) {
  begin = std::max(begin, period_.begin());
  end = std::min(end, period_.end());
  noteMoment(begin);
  noteMoment(end);
  forEachDayPart(begin, end, [this](DayNumber day, Moment from, Moment to) {
    DayActivity& activity = days_[day];
    addCapped(activity.monitoredSeconds, to - from, totals_.monitoredSeconds);
    addToSlots(activity.monitoredBySlot, from, to);
  });
}

}  // namespace kvz::report
