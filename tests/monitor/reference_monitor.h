#pragma once

// A small model of the monitor's rules, written apart from the evaluator with its own
// formatting of French dates and times, and a fixture that feeds both the same random day.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/outcome_evaluator.h"
#include "platform/clock.h"
#include "tests/monitor/evaluator_fixture.h"

namespace kvz::monitor {

// A fixed generator (64-bit linear congruential), so the run is the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t limit) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::uint32_t((state_ >> 33) % limit);
  }

 private:
  std::uint64_t state_;
};

// French texts from a wall-clock count of milliseconds since 1899-12-30.
inline std::string frenchDate(std::int64_t wallMs) {
  const platform::CivilDate date = platform::civilFromDays(wallMs / 86'400'000);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

inline std::string clockText(std::int64_t milliseconds) {
  const std::int64_t seconds = milliseconds / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

inline std::string frenchTime(std::int64_t wallMs) {
  return clockText(wallMs % 86'400'000);
}

// The rules, kept as plainly as possible.
struct ReferenceMonitor {
  bool started = false;  // an outcome has been seen
  bool connected = false;
  bool lastChange = false;  // the state at the latest change (false at start)
  bool connectedLineDue = true;
  std::int64_t lossWallMs = 0;
  std::int64_t lossMonotonicMs = 0;
  int disconnections = 0, timeouts = 0, daily = 0, session = 0;
  std::string countDay;
  int beeps = 0;
  std::vector<std::string> lines;
  std::string log;
  std::string dailyLabel, sessionLabel, disconnectionLabel, timeoutLabel;

  void outcome(bool replied, std::uint32_t roundTrip, std::int64_t wallMs, std::int64_t monoMs) {
    connected = replied && roundTrip != 0;
    if (!replied) ++beeps;
    if (!connected && connectedLineDue) {
      connectedLineDue = false;
      lossWallMs = wallMs;
      lossMonotonicMs = monoMs;
    }
    const std::string today = frenchDate(wallMs);
    if (connected && countDay != today) {
      daily = 0;
      countDay = today;
    }
    if (connected == lastChange) return;
    const std::string stamp = today + " " + frenchTime(wallMs);
    if (connectedLineDue) {
      lines.push_back("Etat connecté " + stamp);
      connectedLineDue = false;
    } else if (!connected) {
      lossWallMs = wallMs;
      lossMonotonicMs = monoMs;
      lines.push_back("Déconnexion " + stamp);
    } else {
      const std::int64_t length = monoMs - lossMonotonicMs;
      const bool problem = length / 1000 > 10;
      if (problem) {
        ++disconnections;
        ++session;
        daily = countDay == today ? daily + 1 : 1;
        countDay = today;
        // The log is Windows-1252, and these lines are plain ASCII.
        log += today + " " + frenchTime(lossWallMs) + " " + clockText(length) + "\r\n";
      } else {
        ++timeouts;
      }
      lines.push_back("Reconnexion " + stamp + " (" + clockText(length) + ") " +
                      (problem ? "Problème internet ?" : "Time Out dépassé ?"));
    }
    lastChange = connected;
    disconnectionLabel = std::to_string(disconnections);
    timeoutLabel = std::to_string(timeouts);
    dailyLabel = std::to_string(daily);
    sessionLabel = std::to_string(session);
  }
};

class LongRunTest : public testing::EvaluatorFixture {
 protected:
  // One outcome a second for `seconds`; outages start at random and last 1 to 40 s, sometimes
  // much longer; a few are replies in no time.
  void run(int seconds, Random& random, bool withOutages) {
    int outageLeft = 0;
    bool zeroReplies = false;
    for (int i = 0; i < seconds; ++i) {
      if (withOutages && outageLeft == 0 && random.below(600) == 0) {
        outageLeft =
            random.below(50) == 0 ? 600 + int(random.below(7200)) : 1 + int(random.below(40));
        zeroReplies = random.below(5) == 0;
      }
      const bool down = outageLeft > 0;
      if (down) --outageLeft;
      const bool replied = !down || zeroReplies;
      const std::uint32_t roundTrip = down ? 0 : 5 + random.below(80);
      clock_.advance(1000);
      if (feedModel_) model_.outcome(replied, roundTrip, clock_.wallMs(), clock_.monotonicMs());
      // The replies in no time while the line is down are this machine's own.
      evaluator_.echoSending(down && replied ? kThisMachine : kTarget);
      evaluator_.echoReplied(replied ? 1 : 0, roundTrip);
    }
  }

  void expectAgreement() {
    ASSERT_EQ(std::size_t(view_.eventLines.size()), model_.lines.size());
    for (std::size_t i = 0; i < model_.lines.size(); ++i)
      ASSERT_EQ(view_.eventLines.at(qsizetype(i)).toStdString(), model_.lines[i]) << "line " << i;
    EXPECT_EQ(logBytes(), model_.log);
    EXPECT_EQ(view_.beeps, model_.beeps);
    EXPECT_EQ(state().DisconnectionCount, model_.disconnections);
    EXPECT_EQ(state().TimeoutCount, model_.timeouts);
    EXPECT_EQ(state().DailyCount, model_.daily);
    EXPECT_EQ(state().SessionCount, model_.session);
    EXPECT_EQ(counter(Counter::Disconnections), model_.disconnectionLabel);
    EXPECT_EQ(counter(Counter::Timeouts), model_.timeoutLabel);
    EXPECT_EQ(counter(Counter::Daily), model_.dailyLabel);
    EXPECT_EQ(counter(Counter::Session), model_.sessionLabel);
  }

  ReferenceMonitor model_;
  bool feedModel_ = true;  // off where the model's own memory would be counted
};

}  // namespace kvz::monitor
