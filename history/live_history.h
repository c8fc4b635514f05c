#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "evidence/compact_minute.h"
#include "evidence/evidence_records.h"
#include "evidence/evidence_sink.h"
#include "evidence/minute_aggregate.h"

namespace kvz::history {

using evidence::CompactMinute;
using evidence::MinuteRecord;
using evidence::OutageRecord;
using evidence::UnixMs;

// One probe of the target, as the history shows a second.
struct SecondSample {
  UnixMs sentAt = 0;
  double roundTripMs = 0;  // to the microsecond where the echo service measured it
  bool answered = false;
  bool lookupFailed = false;
  bool gatewayLost = false;
};

// The session's evidence kept in memory as it is gathered, for the history window: its last
// hour second by second, its minutes (the last week of them) and its outages. It hears the same
// evidence as kvz.db, on the monitor's thread, and does nothing else: a few hundred kilobytes,
// with or without the window, and it works without the database.
class LiveHistory final : public evidence::EvidenceSink {
 public:
  static constexpr std::size_t kKeptSeconds = 3600;
  static constexpr std::size_t kKeptMinutes = 7 * 1440;
  static constexpr std::size_t kKeptOutages = 10'000;

  void sessionStarted(UnixMs at) override;
  void minuteClosed(const MinuteRecord& minute) override;
  void outageOpened(const OutageRecord& outage) override;
  void outageClosed(const OutageRecord& outage) override;
  void sessionStopped(UnixMs at) override;
  void probeObserved(const evidence::ProbeObservation& probe) override;

  std::optional<UnixMs> sessionStart() const { return sessionStart_; }
  const std::deque<SecondSample>& seconds() const { return seconds_; }
  // Closed minutes, oldest first.
  const std::deque<CompactMinute>& minutes() const { return minutes_; }
  // The minute still in progress, from its probes so far.
  std::optional<CompactMinute> minuteInProgress() const;
  // Closed outages and time-outs, oldest first.
  const std::deque<OutageRecord>& outages() const { return outages_; }
  // The outage going on, as it was opened (its end and causes are not known yet).
  const std::optional<OutageRecord>& openOutage() const { return openOutage_; }

  // Called after each change; empty for none (the window closed: nothing is done for it).
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
  bool hasChangeHandler() const { return bool(changed_); }

 private:
  void changed() const;

  std::optional<UnixMs> sessionStart_;
  std::deque<SecondSample> seconds_;
  std::deque<CompactMinute> minutes_;
  std::optional<evidence::MinuteAggregate> minute_;
  std::deque<OutageRecord> outages_;
  std::optional<OutageRecord> openOutage_;
  std::function<void()> changed_;
};

}  // namespace kvz::history
