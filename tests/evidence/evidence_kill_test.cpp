// The monitor's evidence killed outright (kill -9) at random moments: during outages, and just
// after a minute's end. A child process runs the recorder and the store on a simulated line,
// one probe per simulated second at a quicker pace than real time, and tells the parent how far
// it has gone; the parent kills it, then opens kvz.db as the next start does.
//
// What must hold: every outage going on at the kill is kept, ongoing, with its length known to
// within a minute of the truth; every minute that had ended more than a (real) second before
// the kill is in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "evidence/evidence_reader.h"
#include "evidence/evidence_recorder.h"
#include "evidence/evidence_store.h"
#include "tests/evidence/evidence_test_support.h"

namespace kvz::evidence {
namespace {

using testing::kAll;
using testing::kMidnight;

// The simulated line's pace: one simulated second every 10 ms. Between a minute's last probe
// and the next one, real time: the next probe comes back a second or more later, as on a real
// line, which is what a minute written only at the next minute's first probe would lose; during
// an outage a tenth of a second there is enough for the store's commit, so that the lag of the
// file behind the line is the design's (up to a minute for an outage's length), not an artefact
// of the quicker pace.
constexpr auto kSecondPace = std::chrono::milliseconds(10);
constexpr auto kAfterMinuteOfAnOutage = std::chrono::milliseconds(100);
constexpr auto kAfterMinuteOnTime = std::chrono::milliseconds(1500);

// What the child tells the parent, one record per probe handed to the recorder.
struct Progress {
  UnixMs sentAt = 0;
  UnixMs outageDownAt = 0;   // the outage going on (detected), or 0
  UnixMs lastMinuteEnd = 0;  // the end of the latest minute handed to the store, or 0
};

// The child: answered probes, then from `outageAt` a cut that never ends; runs until killed.
[[noreturn]] void runLine(const std::filesystem::path& database, UnixMs startAt, UnixMs outageAt,
                          std::chrono::milliseconds afterMinute, int reports) {
  EvidenceStore store(database, nullptr, [](const QString&) {});
  EvidenceRecorder recorder(store);
  recorder.start(startAt);
  Progress progress;
  int unanswered = 0;
  for (UnixMs sentAt = startAt;; sentAt += 1000) {
    ProbeObservation probe;
    probe.sentAt = sentAt;
    probe.gateway = SideEchoOutcome::Answered;
    probe.answered = sentAt < outageAt;
    probe.roundTripMs = 14;
    recorder.probeObserved(probe);
    // The evaluator finds the line lost on the second unanswered probe in a row.
    if (!probe.answered && ++unanswered == 2) {
      recorder.lineLost(sentAt + 400);
      progress.outageDownAt = sentAt + 400;
    }
    const bool minuteHandedOver = sentAt % 60'000 >= 59'000;
    if (minuteHandedOver) progress.lastMinuteEnd = sentAt - sentAt % 60'000 + 60'000;
    progress.sentAt = sentAt;
    if (::write(reports, &progress, sizeof progress) != sizeof progress) ::_exit(3);
    std::this_thread::sleep_for(minuteHandedOver ? afterMinute : kSecondPace);
  }
}

struct KillRun {
  bool duringOutage;  // otherwise: just after a minute's end
  UnixMs startAt;
  UnixMs outageAt;
  int killAfterSeconds;  // simulated seconds into the outage, for an outage
};

class KillTest : public ::testing::Test {
 protected:
  // Runs the child and kills it as the run says; the last progress read before the kill, and
  // the end of the latest minute known to be handed over a real second before it.
  void runAndKill(const KillRun& run, Progress& last, UnixMs& minuteEndedBeforeKill) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeEnds[0]);
      runLine(database(), run.startAt, run.outageAt,
              run.duringOutage ? kAfterMinuteOfAnOutage : kAfterMinuteOnTime, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    Progress progress;
    minuteEndedBeforeKill = 0;
    UnixMs minuteToWaitFor = 0;
    std::chrono::steady_clock::time_point minuteSeenAt;
    for (;;) {
      ASSERT_EQ(::read(pipeEnds[0], &progress, sizeof progress), ssize_t(sizeof progress));
      last = progress;
      if (run.duringOutage) {
        if (progress.outageDownAt != 0 &&
            progress.sentAt >= progress.outageDownAt + run.killAfterSeconds * 1000)
          break;
        continue;
      }
      // Just after a minute's end: a real second after the minute was handed over.
      if (minuteToWaitFor == 0 && progress.lastMinuteEnd != 0) {
        minuteToWaitFor = progress.lastMinuteEnd;
        minuteSeenAt = std::chrono::steady_clock::now();
      }
      if (minuteToWaitFor != 0 &&
          std::chrono::steady_clock::now() - minuteSeenAt >= std::chrono::milliseconds(1000)) {
        minuteEndedBeforeKill = minuteToWaitFor;
        break;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  std::filesystem::path database() const { return folder_.path() / "kvz.db"; }
  testing::TempDir folder_;
};

TEST_F(KillTest, TwentyKillsKeepEveryOutageWithinAMinuteAndEveryEndedMinute) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directories(folder_.path());
    KillRun run;
    run.duringOutage = kill % 2 == 0;
    // A random phase in the minute, and a cut a random while later.
    run.startAt =
        kMidnight + kill * 3'600'000 + std::uniform_int_distribution<int>(0, 59)(random) * 1000;
    run.outageAt = run.startAt + std::uniform_int_distribution<int>(5, 70)(random) * 1000;
    if (!run.duringOutage) run.outageAt = run.startAt + 3'600'000;
    run.killAfterSeconds = std::uniform_int_distribution<int>(3, 150)(random);
    Progress last;
    UnixMs minuteEnded = 0;
    ASSERT_NO_FATAL_FAILURE(runAndKill(run, last, minuteEnded));

    // The next start: kvz.db is opened, the outage left open closed with its known length.
    {
      auto opening = EvidenceDatabase::open(database());
      ASSERT_TRUE(opening.database) << ::testing::PrintToString(opening.messages);
      EXPECT_TRUE(opening.messages.empty()) << ::testing::PrintToString(opening.messages);
    }
    const EvidenceReader reader(database());
    const auto minutes = reader.minutes(0, kAll);
    const auto outages = reader.outages(0, kAll);
    if (run.duringOutage) {
      ASSERT_EQ(outages.size(), 1u);
      EXPECT_EQ(outages[0].kind, OutageKind::OngoingAtStop);
      EXPECT_EQ(outages[0].detectedDownAt, last.outageDownAt);
      const std::int64_t truth = last.sentAt - last.outageDownAt;
      EXPECT_LE(outages[0].detectedLengthMs, truth + 1000);
      EXPECT_GE(outages[0].detectedLengthMs, truth - 60'000)
          << "known " << outages[0].detectedLengthMs << " ms of " << truth << " ms";
    } else {
      // Every minute that had ended by then, from the first (partial) one on.
      const UnixMs firstMinute = run.startAt - run.startAt % 60'000;
      const auto expected = std::size_t((minuteEnded - firstMinute) / 60'000);
      ASSERT_GE(minutes.size(), expected);
      for (std::size_t i = 0; i < expected; ++i)
        EXPECT_EQ(minutes[i].minuteStart, firstMinute + UnixMs(i) * 60'000);
    }
  }
}

}  // namespace
}  // namespace kvz::evidence
