#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <string>

#include "monitor/event_log_file.h"
#include "monitor/outcome_evaluator.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_monitor_view.h"

namespace kvz::testing {

// An evaluator on a fake clock, a recording view and a real kvz.log in a temporary working
// directory, under the French locale. Outcomes come one second apart unless a step says
// otherwise.
class EvaluatorFixture : public ::testing::Test {
 protected:
  EvaluatorFixture() { log_.createIfMissing(); }

  // One echo outcome after `afterMs` milliseconds: a reply from the target, another host.
  void reply(std::uint32_t roundTripMs, std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    evaluator_.echoReplied(1, roundTripMs);
  }
  // A reply to an echo sent to this machine itself (in no time, as loopback answers), after
  // which the target is echoed again.
  void replyFromThisMachine(std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    evaluator_.echoSending(kThisMachine);
    evaluator_.echoReplied(1, 0);
    evaluator_.echoSending(kTarget);
  }
  void noReply(std::int64_t afterMs = 1000) {
    clock_.advance(afterMs);
    evaluator_.echoReplied(0, 0);
  }
  // Failed outcomes once a second for lengthMs after the one that found the loss, then a
  // reply exactly lengthMs after that first failure.
  void outage(std::int64_t lengthMs) {
    noReply();
    std::int64_t elapsed = 0;
    while (lengthMs - elapsed > 1000) {
      noReply();
      elapsed += 1000;
    }
    reply(20, lengthMs - elapsed);
  }

  const monitor::MonitorState& state() const { return evaluator_.state(); }
  std::string logBytes() const { return readBytes(directory_.path() / "kvz.log"); }
  std::string counter(monitor::Counter which) const {
    return view_.counterText(which).toStdString();
  }
  std::string line(qsizetype index) const { return view_.eventLines.at(index).toStdString(); }

  // The machine's own address and the target's, told apart without asking the kernel.
  static constexpr const char* kThisMachine = "10.0.0.2";
  static constexpr const char* kTarget = "192.0.2.1";
  static bool isThisMachine(const std::string& address) { return address == kThisMachine; }

  ScopedLocale locale_{"fr_FR.UTF-8"};
  TemporaryWorkingDirectory directory_;
  FakeClock clock_;
  RecordingMonitorView view_;
  monitor::EventLogFile log_{clock_};
  monitor::OutcomeEvaluator evaluator_{view_, log_, clock_, &EvaluatorFixture::isThisMachine};
};

}  // namespace kvz::testing
