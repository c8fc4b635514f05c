// Writes a kvz.db with the monitor's own store, as the monitor would have written it beside one
// of the test logs: evidence_fixture.h's two days of data/evidence.log (the default), the
// longest values a printed page must hold (data/longest.log), or an outage across two nights'
// sleep (data/sleep.log). Usage: kvz_report_make_evidence_database OUTPUT
// [evidence|longest|sleep]
#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "evidence/evidence_store.h"
#include "tests/report/evidence_fixture.h"

namespace {

using kvz::evidence::EvidenceStore;
using kvz::evidence::UnixMs;

struct Event {
  UnixMs at;
  std::function<void(EvidenceStore&)> apply;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc == 3 ? argv[2] : "evidence";
  if (argc < 2 || argc > 3 || (name != "evidence" && name != "longest" && name != "sleep")) {
    std::cerr << "usage: kvz_report_make_evidence_database OUTPUT [evidence|longest|sleep]\n";
    return 2;
  }
  const kvz::testing::EvidenceFixture fixture =
      name == "longest" ? kvz::testing::longestValuesFixture()
      : name == "sleep" ? kvz::testing::nightsSleepFixture()
                        : kvz::testing::evidenceFixture();
  bool failed = false;
  for (const kvz::evidence::SessionRecord& session : fixture.sessions) {
    // One store per run of the monitor; a session without a stop ends as after a power cut: the
    // store is closed without being told.
    const UnixMs end = session.stoppedAt.value_or(*session.lastSeenAt) + 1;
    std::vector<Event> events;
    for (const auto& outage : fixture.outages) {
      if (outage.detectedDownAt < session.startedAt || outage.detectedDownAt >= end) continue;
      kvz::evidence::OutageRecord opened = outage;
      opened.kind = kvz::evidence::OutageKind::Outage;
      opened.detectedUpAt.reset();
      opened.firstAnsweredSentAt.reset();
      events.push_back(
          {outage.detectedDownAt, [opened](EvidenceStore& s) { s.outageOpened(opened); }});
      events.push_back({outage.detectedUpAt.value_or(end),
                        [outage](EvidenceStore& s) { s.outageClosed(outage); }});
    }
    for (const auto& minute : fixture.minutes) {
      if (minute.minuteStart < session.startedAt || minute.minuteStart >= end) continue;
      events.push_back(
          {minute.minuteStart + 60000, [minute](EvidenceStore& s) { s.minuteClosed(minute); }});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    EvidenceStore store(argv[1], nullptr, [&failed](const QString& message) {
      std::cerr << message.toStdString() << "\n";
      failed = true;
    });
    store.sessionStarted(session.startedAt);
    for (const Event& event : events) event.apply(store);
    if (session.stoppedAt) store.sessionStopped(*session.stoppedAt);
    store.flush();
  }
  return failed ? 1 : 0;
}
