#include "history/history_model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "evidence/evidence_error.h"
#include "evidence/evidence_reader.h"
#include "platform/large_blocks.h"

namespace kvz::history {

namespace {

constexpr UnixMs kMinuteMs = 60'000;
// Outages are found by their detection: one detected this long before a stretch may still reach
// into it.
constexpr UnixMs kOutageLookBackMs = 7 * 86'400'000LL;

bool byCut(const OutageRecord& a, const OutageRecord& b) {
  return a.firstUnansweredSentAt < b.firstUnansweredSentAt;
}

}  // namespace

HistoryModel::HistoryModel(std::filesystem::path database, const LiveHistory& live)
    : database_(std::move(database)), live_(live) {
  content_.seconds = &live_.seconds();
  content_.longestOutageMs = 0;
}

HistoryModel::~HistoryModel() = default;

void HistoryModel::loadFrom(UnixMs from) {
  // From the start of the minute `from` falls in: that minute reaches into the stretch too.
  from = UnixMs(evidence::CompactMinute::numberOf(from)) * kMinuteMs;
  if (loadedFrom_ && *loadedFrom_ <= from) return;
  // The first reading goes up to the future; later ones fill in before what is in.
  readStored(from, loadedFrom_.value_or(std::numeric_limits<UnixMs>::max()));
  loadedFrom_ = from;
  mergeLiveMinutes();
  mergeLiveOutages();
}

void HistoryModel::readStored(UnixMs from, UnixMs to) {
  if (!problem_.isEmpty()) return;
  try {
    if (!reader_)
      reader_ =
          std::make_unique<evidence::EvidenceReader>(database_, evidence::PageCheck::HeaderOnly);
    const evidence::EvidenceReader& reader = *reader_;
    std::vector<CompactMinute> minutes = reader.compactMinutes(from, to);
    std::vector<OutageRecord> outages = reader.outages(from - kOutageLookBackMs, to);
    if (!storedEarliest_) {
      const auto sessions =
          reader.sessions(std::numeric_limits<UnixMs>::min(), std::numeric_limits<UnixMs>::max());
      if (!sessions.empty()) storedEarliest_ = sessions.front().startedAt;
    }
    // Outages read before: only those that end within the new stretch and are not in yet.
    std::erase_if(outages, [&](const OutageRecord& outage) {
      const OutageSpan span = spanOf(outage);
      if (span.to <= from || span.from >= to) return true;
      // The session's own outage still going on is the memory's to show.
      const bool thisSession =
          live_.sessionStart() && outage.detectedDownAt >= *live_.sessionStart();
      return thisSession && outage.kind == evidence::OutageKind::OngoingAtStop;
    });
    if (lastMinuteInProgress_) {
      content_.minutes.pop_back();
      lastMinuteInProgress_ = false;
    }
    // Room made once: a year's vector would otherwise double for the month already in.
    minutes.reserve(minutes.size() + content_.minutes.size());
    minutes.insert(minutes.end(), content_.minutes.begin(), content_.minutes.end());
    content_.minutes = std::move(minutes);
    for (OutageRecord& outage : content_.outages) {
      if (std::none_of(outages.begin(), outages.end(), [&](const OutageRecord& read) {
            return read.firstUnansweredSentAt == outage.firstUnansweredSentAt;
          }))
        outages.push_back(std::move(outage));
    }
    std::sort(outages.begin(), outages.end(), byCut);
    content_.outages = std::move(outages);
    content_.longestOutageMs = 0;
    noteLengths(content_.outages.begin(), content_.outages.end());
    content_.minutes.shrink_to_fit();
    reader.releaseMemory();
  } catch (const evidence::EvidenceError& error) {
    problem_ = QString::fromStdString(error.what());
  }
  // A month of minutes passes through SQLite's cache and the reader's own copy once: given back
  // to the system now rather than kept by the allocator for as long as the program runs.
  platform::giveFreeHeapBack();
}

void HistoryModel::mergeLiveMinutes() {
  if (lastMinuteInProgress_) {
    content_.minutes.pop_back();
    lastMinuteInProgress_ = false;
  }
  const UnixMs after = content_.minutes.empty() ? std::numeric_limits<UnixMs>::min()
                                                : content_.minutes.back().minuteStart();
  const auto& minutes = live_.minutes();
  auto newer =
      std::upper_bound(minutes.begin(), minutes.end(), after,
                       [](UnixMs at, const CompactMinute& m) { return at < m.minuteStart(); });
  content_.minutes.insert(content_.minutes.end(), newer, minutes.end());
  const auto inProgress = live_.minuteInProgress();
  if (inProgress && (content_.minutes.empty() ||
                     inProgress->minuteStart() > content_.minutes.back().minuteStart())) {
    content_.minutes.push_back(*inProgress);
    lastMinuteInProgress_ = true;
  }
}

void HistoryModel::mergeLiveOutages() {
  const UnixMs after = content_.outages.empty() ? std::numeric_limits<UnixMs>::min()
                                                : content_.outages.back().firstUnansweredSentAt;
  const auto& outages = live_.outages();
  auto newer = std::upper_bound(
      outages.begin(), outages.end(), after,
      [](UnixMs at, const OutageRecord& o) { return at < o.firstUnansweredSentAt; });
  const auto added = content_.outages.insert(content_.outages.end(), newer, outages.end());
  noteLengths(added, content_.outages.end());
  content_.openOutage = live_.openOutage();
}

void HistoryModel::noteLengths(std::vector<OutageRecord>::const_iterator first,
                               std::vector<OutageRecord>::const_iterator last) {
  for (; first != last; ++first) {
    const OutageSpan span = spanOf(*first);
    content_.longestOutageMs = std::max(content_.longestOutageMs, span.to - span.from);
  }
}

void HistoryModel::takeLive(UnixMs now) {
  content_.now = now;
  mergeLiveMinutes();
  mergeLiveOutages();
}

std::optional<UnixMs> HistoryModel::earliest() const {
  std::optional<UnixMs> first = storedEarliest_;
  const auto consider = [&](UnixMs moment) {
    if (!first || moment < *first) first = moment;
  };
  if (!content_.minutes.empty()) consider(content_.minutes.front().minuteStart());
  if (live_.sessionStart()) consider(*live_.sessionStart());
  return first;
}

}  // namespace kvz::history
