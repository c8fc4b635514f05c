#pragma once

// The records kvz.db holds beside data/evidence.log: two days of December 2012 in Paris (UTC+1).
// Each outage of the log but one has its record (the 16:00:01 one detected two seconds off);
// the database adds three time-outs, an outage the log lacks and one going on at a power cut.

#include <chrono>
#include <vector>

#include "evidence/evidence_records.h"

namespace kvz::testing {

// A moment of December 2012 given as Paris wall-clock time.
inline evidence::UnixMs parisDecember2012(int day, int hour, int minute, int second,
                                          int millisecond = 0) {
  using namespace std::chrono;
  const sys_days date = year(2012) / December / day;
  const auto utc =
      date + hours(hour - 1) + minutes(minute) + seconds(second) + milliseconds(millisecond);
  return duration_cast<milliseconds>(utc.time_since_epoch()).count();
}

// Unanswered seconds by cause, in the order the database's columns give them.
inline evidence::CauseTally secondsByCause(int localNetwork, int provider, int nameService) {
  evidence::CauseTally seconds;
  seconds.add(evidence::OutageCause::LocalNetwork, localNetwork);
  seconds.add(evidence::OutageCause::Provider, provider);
  seconds.add(evidence::OutageCause::NameService, nameService);
  return seconds;
}

struct EvidenceFixture {
  std::vector<evidence::SessionRecord> sessions;
  std::vector<evidence::OutageRecord> outages;
  std::vector<evidence::MinuteRecord> minutes;
};

inline EvidenceFixture evidenceFixture() {
  const auto at = [](int day, int hour, int minute, int second, int millisecond = 0) {
    return parisDecember2012(day, hour, minute, second, millisecond);
  };
  using evidence::OutageKind;
  EvidenceFixture fixture;
  fixture.sessions = {
      {1, at(14, 8, 0, 0, 120), at(14, 20, 0, 0, 300), at(14, 20, 0, 0, 300)},
      // Ended by a power cut: no stop, the end of the last minute written is its last trace.
      {2, at(15, 8, 0, 0, 50), std::nullopt, at(15, 21, 0, 0)},
  };
  // id, kind, detected down, detected up, detected length, the four probe bounds, seconds by
  // cause (local network, provider, name service).
  const auto outage =
      [&](OutageKind kind, evidence::UnixMs down, std::optional<evidence::UnixMs> up,
          std::int64_t lengthMs, std::optional<evidence::UnixMs> lastAnswered,
          evidence::UnixMs firstUnanswered, evidence::UnixMs lastUnanswered,
          std::optional<evidence::UnixMs> firstAnswered, int local, int provider, int names) {
        fixture.outages.push_back({std::int64_t(fixture.outages.size() + 1), kind, down, up,
                                   lengthMs, lastAnswered, firstUnanswered, lastUnanswered,
                                   firstAnswered, secondsByCause(local, provider, names)});
      };
  outage(OutageKind::Outage, at(14, 9, 0, 5, 400), at(14, 9, 0, 30, 410), 25010,
         at(14, 9, 0, 3, 100), at(14, 9, 0, 4, 100), at(14, 9, 0, 28, 100), at(14, 9, 0, 29, 100),
         0, 25, 0);
  outage(OutageKind::TimeOut, at(14, 10, 0, 0, 300), at(14, 10, 0, 4, 310), 4010,
         at(14, 9, 59, 58, 0), at(14, 9, 59, 59, 0), at(14, 10, 0, 2, 0), at(14, 10, 0, 3, 0), 0, 4,
         0);
  outage(OutageKind::Outage, at(14, 12, 30, 0, 700), at(14, 12, 31, 0, 720), 60020,
         at(14, 12, 29, 58, 400), at(14, 12, 29, 59, 400), at(14, 12, 30, 58, 400),
         at(14, 12, 30, 59, 400), 0, 60, 0);
  outage(OutageKind::TimeOut, at(14, 15, 0, 0, 300), at(14, 15, 0, 6, 300), 6000,
         at(14, 14, 59, 58, 0), at(14, 14, 59, 59, 0), at(14, 15, 0, 4, 0), at(14, 15, 0, 5, 0), 6,
         0, 0);
  outage(OutageKind::Outage, at(14, 18, 0, 10, 200), at(14, 18, 0, 25, 300), 15100,
         at(14, 18, 0, 8, 0), at(14, 18, 0, 9, 0), at(14, 18, 0, 23, 0), at(14, 18, 0, 24, 0), 15,
         0, 0);
  outage(OutageKind::TimeOut, at(15, 9, 0, 0, 200), at(15, 9, 0, 3, 200), 3000,
         at(15, 8, 59, 58, 0), at(15, 8, 59, 59, 0), at(15, 9, 0, 1, 0), at(15, 9, 0, 2, 0), 0, 0,
         3);
  outage(OutageKind::Outage, at(15, 10, 0, 0, 900), at(15, 10, 0, 12, 950), 12050,
         at(15, 9, 59, 58, 600), at(15, 9, 59, 59, 600), at(15, 10, 0, 10, 600),
         at(15, 10, 0, 11, 600), 4, 8, 0);
  // Over 10 s, yet the log has no line for it.
  outage(OutageKind::Outage, at(15, 13, 0, 0, 500), at(15, 13, 0, 18, 500), 18000,
         at(15, 12, 59, 58, 200), at(15, 12, 59, 59, 200), at(15, 13, 0, 16, 200),
         at(15, 13, 0, 17, 200), 0, 18, 0);
  // The log wrote 16:00:01: detected two seconds later here.
  outage(OutageKind::Outage, at(15, 16, 0, 3, 100), at(15, 16, 0, 33, 150), 30050,
         at(15, 16, 0, 1, 0), at(15, 16, 0, 2, 0), at(15, 16, 0, 31, 0), at(15, 16, 0, 32, 0), 0, 0,
         30);
  outage(OutageKind::OngoingAtStop, at(15, 20, 59, 20, 0), std::nullopt, 40000,
         at(15, 20, 59, 17, 500), at(15, 20, 59, 18, 500), at(15, 20, 59, 59, 500), std::nullopt,
         40, 0, 0);

  // minute start, sent, lost, round trip min, median, 95th percentile, max, jitter, gateway
  // sent and lost, lookup failures.
  const auto minute = [&](evidence::UnixMs start, int sent, int lost, double median, double high) {
    fixture.minutes.push_back(
        {start, sent, lost, median * 0.8, median, high, high * 1.2, 1.5, sent, 0, 0});
  };
  minute(at(14, 9, 0, 0), 60, 25, 12.5, 30.2);
  minute(at(14, 9, 1, 0), 60, 0, 11.0, 14.0);
  minute(at(14, 12, 30, 0), 60, 31, 13.0, 40.0);
  minute(at(15, 10, 0, 0), 60, 12, 20.0, 55.5);
  minute(at(15, 16, 0, 0), 60, 30, 15.0, 25.0);
  minute(at(15, 16, 1, 0), 60, 0, 14.0, 18.0);
  minute(at(15, 20, 59, 0), 60, 42, 16.0, 22.0);
  return fixture;
}

// The longest values a printed page must hold, beside data/longest.log (Paris, 14 December
// 2012): a cut of almost twelve hours with three causes, and one whose probes span a year.
inline EvidenceFixture longestValuesFixture() {
  const auto at = [](int hour, int minute, int second) {
    return parisDecember2012(14, hour, minute, second);
  };
  EvidenceFixture fixture;
  fixture.sessions = {{1, at(8, 0, 0), at(23, 59, 0), at(23, 59, 0)}};
  constexpr std::int64_t kTwelveHoursMs = 42976000;  // 11:56:16
  fixture.outages.push_back({1, evidence::OutageKind::Outage, at(9, 0, 5), at(20, 56, 21),
                             kTwelveHoursMs, at(9, 0, 3), at(9, 0, 4), at(9, 0, 4) + kTwelveHoursMs,
                             at(9, 0, 3) + kTwelveHoursMs + 2000,
                             secondsByCause(14326, 14325, 14325)});
  constexpr std::int64_t kYearMs = 31536000000;
  const evidence::UnixMs firstAnswered = at(21, 0, 29);
  const evidence::UnixMs lastAnswered = firstAnswered - kYearMs - 2000;
  fixture.outages.push_back({2, evidence::OutageKind::Outage, at(21, 0, 0), at(21, 0, 30), 30000,
                             lastAnswered, lastAnswered + 1000, lastAnswered + 1000 + kYearMs,
                             firstAnswered, secondsByCause(0, 30, 0)});
  return fixture;
}

// A laptop asleep two nights, beside data/sleep.log (Paris, May 2024, UTC+2): the line was lost
// at 22:00 on the 13th and came back on the 15th after 30 s of awake time.
inline EvidenceFixture nightsSleepFixture() {
  const auto at = [](int day, int hour, int minute, int second, int millisecond = 0) {
    using namespace std::chrono;
    const auto utc = sys_days(year(2024) / May / day) + hours(hour - 2) + minutes(minute) +
                     seconds(second) + milliseconds(millisecond);
    return duration_cast<milliseconds>(utc.time_since_epoch()).count();
  };
  EvidenceFixture fixture;
  fixture.sessions = {{1, at(13, 21, 0, 0), at(15, 8, 0, 0), at(15, 8, 0, 0)}};
  fixture.outages.push_back({1, evidence::OutageKind::Outage, at(13, 22, 0, 0, 200),
                             at(15, 7, 0, 10, 300), 30100, at(13, 21, 59, 59), at(13, 22, 0, 0),
                             at(15, 7, 0, 9), at(15, 7, 0, 10), secondsByCause(0, 30, 0)});
  return fixture;
}

}  // namespace kvz::testing
