#include "report/evidence_loading.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "evidence/evidence_error.h"
#include "evidence/evidence_reader.h"

namespace kvz::report {

namespace {

// Minute rows are read a day at a time: as records, a year of them would take some 60 MB at
// once and a month 5 MB, when the report keeps only a few figures of each (kvz-watch makes its
// downloads with this code, and its memory is meant to stay small).
constexpr evidence::UnixMs kMinuteBatchMs = 24LL * 3600 * 1000;
constexpr evidence::UnixMs kMinuteMs = 60 * 1000;
constexpr std::size_t kMinuteBufferRows = 240;
constexpr evidence::UnixMs kOutageBatchMs = 31LL * 24 * 3600 * 1000;

}  // namespace

bool loadPeriodEvidence(const std::string& database, PeriodEvidence& evidence, std::string& error) {
  try {
    const evidence::EvidenceReader reader(database);
    const evidence::UnixMs from = evidence.periodBeginMs();
    const evidence::UnixMs to = evidence.periodEndMs();
    // Every session, for the bounds of the minutes: one begun before the period may run into it.
    const auto sessions = reader.sessions(std::numeric_limits<evidence::UnixMs>::min() / 2,
                                          std::numeric_limits<evidence::UnixMs>::max() / 2);
    evidence.addSessions(sessions);
    // The span the sessions are known to have covered, from the first start to the latest
    // moment a session reached.
    constexpr evidence::UnixMs kNone = std::numeric_limits<evidence::UnixMs>::min() / 2;
    evidence::UnixMs earliest = to;
    evidence::UnixMs latest = kNone;
    for (const auto& session : sessions) {
      earliest = std::min(earliest, session.startedAt);
      latest = std::max({latest, session.startedAt, session.stoppedAt.value_or(0),
                         session.lastSeenAt.value_or(0)});
    }
    // Outages from the first: one begun before the period may last into it. Those before the
    // first session (a file older than the sessions' table) and those after the latest known
    // moment in a read each, the sessions' span a month at a time, so that the outages of
    // earlier months, read only to find one still going, are never all held at once.
    // The few begun before the period and lasting into it come on top.
    // They come one at a time: the time-outs among them are only counted, and read again when
    // they are listed.
    evidence.countTimeOutsOnly();
    evidence.expectOutages(std::size_t(reader.outageCountWithoutTimeOuts(from, to)) + 4);
    const auto add = [&evidence](const evidence::OutageRecord& outage) {
      evidence.addOutage(outage);
    };
    const evidence::UnixMs spanEnd = std::clamp(latest + 2 * kMinuteMs, earliest, to);
    reader.forEachOutage(kNone, earliest, add);
    for (evidence::UnixMs batch = earliest; batch < spanEnd;) {
      const evidence::UnixMs batchEnd =
          spanEnd - batch > kOutageBatchMs ? batch + kOutageBatchMs : spanEnd;
      reader.forEachOutage(batch, batchEnd, add);
      batch = batchEnd;
    }
    reader.forEachOutage(spanEnd, to, add);
    // The minutes lie within the sessions: batches run over the sessions' span, inside the
    // period.
    if (sessions.empty()) evidence.addMinutes(reader.minutes(from, to));
    evidence::UnixMs first = 0;
    evidence::UnixMs last = 0;
    if (!sessions.empty()) {
      first = std::max(from, earliest - earliest % kMinuteMs - kMinuteMs);
      last = std::min(to, latest + 2 * kMinuteMs);
    }
    // A few hours at a time through one buffer of fixed room: a day's rows as a vector grown
    // by doubling took some 0.2 MB.
    std::vector<evidence::MinuteRecord> buffer;
    buffer.reserve(kMinuteBufferRows);
    const auto flush = [&] {
      evidence.addMinutes(buffer);
      buffer.clear();
    };
    for (evidence::UnixMs batch = first; batch < last;) {
      const evidence::UnixMs batchEnd =
          last - batch > kMinuteBatchMs ? batch + kMinuteBatchMs : last;
      reader.forEachMinute(batch, batchEnd, [&](const evidence::MinuteRecord& minute) {
        buffer.push_back(minute);
        if (buffer.size() == kMinuteBufferRows) flush();
      });
      batch = batchEnd;
    }
    flush();
    evidence.finish();
  } catch (const evidence::EvidenceError& failure) {
    error = failure.what();  // a sentence naming the file and the reason
    return false;
  }
  return true;
}

void forEachPeriodOutage(const std::string& database, const PeriodEvidence& evidence,
                         const std::function<void(const evidence::OutageRecord&)>& visit) {
  const auto& kept = evidence.outages();
  std::size_t next = 0;
  // The kept outages detected before a time-out (the same order as the database's: detection,
  // then id) come before it.
  const auto visitKeptBefore = [&](const evidence::OutageRecord* bound) {
    for (; next < kept.size(); ++next) {
      const evidence::OutageRecord& outage = kept[next];
      if (bound != nullptr && std::pair(outage.detectedDownAt, outage.id) >=
                                  std::pair(bound->detectedDownAt, bound->id))
        break;
      visit(outage);
    }
  };
  if (evidence.keepsTimeOuts()) {
    for (const evidence::OutageRecord& timeOut : evidence.timeOuts()) {
      visitKeptBefore(&timeOut);
      visit(timeOut);
    }
  } else if (evidence.shortCuts() > 0) {
    // The report has checked the whole file when it read it.
    const evidence::EvidenceReader reader(database, evidence::PageCheck::HeaderOnly);
    // One pass in order of detection, while the report's other outages are held: a cache of a
    // few pages is all it needs.
    reader.limitCache(32);
    const evidence::UnixMs to = evidence.lastTimeOutMs() + 1;
    for (evidence::UnixMs batch = evidence.firstTimeOutMs(); batch < to;) {
      const evidence::UnixMs batchEnd = to - batch > kOutageBatchMs ? batch + kOutageBatchMs : to;
      reader.forEachOutage(batch, batchEnd, [&](const evidence::OutageRecord& outage) {
        if (!evidence.countedTimeOut(outage)) return;
        visitKeptBefore(&outage);
        visit(outage);
      });
      batch = batchEnd;
    }
  }
  visitKeptBefore(nullptr);
}

}  // namespace kvz::report
