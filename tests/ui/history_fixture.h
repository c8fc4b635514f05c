#pragma once

// A small kvz.db for the history's tests: two hours of 17 December 2026 (UTC), 10:00 to 12:00,
// every minute at 20 ms (15 to 40, 95th percentile 30), with one minute that lost a single echo
// of 60 (10:30), an outage of 15 s the provider caused (11:00:05 to 11:00:20), a time-out of
// 4 s (11:30:10), and an outage of 30 s on the local network (11:45:00).

#include <gtest/gtest.h>

#include <QByteArray>
#include <ctime>
#include <filesystem>
#include <vector>

#include "evidence/evidence_database.h"
#include "evidence/evidence_records.h"

namespace kvz::testing {

inline constexpr evidence::UnixMs kHistoryDay = 1'797'465'600'000;  // 2026-12-17 00:00 UTC

inline constexpr evidence::UnixMs historyAt(int hour, int minute, int second = 0) {
  return kHistoryDay + ((hour * 60LL + minute) * 60 + second) * 1000;
}

inline evidence::MinuteRecord historyMinute(evidence::UnixMs start, int lost = 0) {
  evidence::MinuteRecord minute;
  minute.minuteStart = start;
  minute.echoesSent = 60;
  minute.echoesLost = lost;
  minute.roundTripMinMs = 15;
  minute.roundTripMedianMs = 20;
  minute.roundTripP95Ms = 30;
  minute.roundTripMaxMs = 40;
  minute.gatewaySent = 60;
  return minute;
}

inline evidence::OutageRecord historyOutage(evidence::OutageKind kind, evidence::UnixMs cut,
                                            int seconds, bool local) {
  evidence::OutageRecord outage;
  outage.kind = kind;
  outage.lastAnsweredSentAt = cut - 1000;
  outage.firstUnansweredSentAt = cut;
  outage.lastUnansweredSentAt = cut + (seconds - 1) * 1000LL;
  outage.firstAnsweredSentAt = cut + seconds * 1000LL;
  outage.detectedDownAt = cut + 1300;
  outage.detectedUpAt = *outage.firstAnsweredSentAt + 20;
  outage.detectedLengthMs = *outage.detectedUpAt - outage.detectedDownAt;
  outage.unansweredSeconds.add(
      local ? evidence::OutageCause::LocalNetwork : evidence::OutageCause::Provider, seconds);
  return outage;
}

struct HistoryFixture {
  std::vector<evidence::MinuteRecord> minutes;
  std::vector<evidence::OutageRecord> outages;
};

inline HistoryFixture historyFixture() {
  HistoryFixture fixture;
  for (int minute = 0; minute < 120; ++minute) {
    const evidence::UnixMs start = historyAt(10, minute);
    fixture.minutes.push_back(historyMinute(start, minute == 30 ? 1 : 0));
  }
  using evidence::OutageKind;
  fixture.outages = {historyOutage(OutageKind::Outage, historyAt(11, 0, 5), 15, false),
                     historyOutage(OutageKind::TimeOut, historyAt(11, 30, 10), 4, false),
                     historyOutage(OutageKind::Outage, historyAt(11, 45, 0), 30, true)};
  // The outages' minutes lost their echoes.
  fixture.minutes[60].echoesLost = 15;
  fixture.minutes[90].echoesLost = 4;
  fixture.minutes[105].echoesLost = 30;
  return fixture;
}

// The history's texts give local times: the tests run in UTC, the fixture's zone.
class UtcZone : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("TZ", "UTC");
    ::tzset();
  }
};

// The fixture written to a kvz.db by the monitor's own database code.
inline void writeHistoryDatabase(const std::filesystem::path& file) {
  auto opening = evidence::EvidenceDatabase::open(file, evidence::Durability::Never);
  auto& database = *opening.database;
  const HistoryFixture fixture = historyFixture();
  database.startSession(historyAt(10, 0));
  for (const auto& outage : fixture.outages) {
    database.openOutage(outage);
    database.closeOutage(outage);
  }
  for (const auto& minute : fixture.minutes) database.writeMinute(minute);
  database.stopSession(historyAt(12, 0));
}

}  // namespace kvz::testing
