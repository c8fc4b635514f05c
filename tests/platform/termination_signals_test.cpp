/*
 * Raises real signals in the test process and checks that each comes out as one Qt signal carrying
 * its number. A TerminationSignals object is built before any raise, since the default action of
 * these signals would end the process. Delivery needs a running event loop, so the tests pump it
 * by hand until the spy has its entries.
 */
#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <csignal>

namespace kvz::platform {
namespace {

struct SignalCase {
  const char* name;
  int number;
};

class TerminationSignalsTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalsTest, ArrivesAsAnEventOfTheMainLoop) {
  TerminationSignals signals_;
  QSignalSpy received(&signals_, &TerminationSignals::received);
  ASSERT_EQ(std::raise(GetParam().number), 0);
  // Nothing happens inside the handler: the loop delivers it.
  EXPECT_EQ(received.count(), 0);
  QElapsedTimer waited;
  // The five second limit turns a lost signal into a failed count below rather than a hang.
  waited.start();
  while (received.isEmpty() && waited.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.front().front().toInt(), GetParam().number);
}

TEST_P(TerminationSignalsTest, RestoresTheDefaultActionWhenGone) {
  { TerminationSignals signals_; }
  struct sigaction current {};
  // A null new action makes sigaction only read the current one, so the check changes nothing.
  ASSERT_EQ(sigaction(GetParam().number, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminationSignals, SeveralSignalsBeforeTheLoopRunsAreAllDelivered) {
  TerminationSignals signals_;
  QSignalSpy received(&signals_, &TerminationSignals::received);
  std::raise(SIGTERM);
  // Both are raised before the loop runs, and the order of raising must survive.
  std::raise(SIGHUP);
  QElapsedTimer waited;
  waited.start();
  while (received.count() < 2 && waited.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_EQ(received.count(), 2);
  EXPECT_EQ(received[0].front().toInt(), SIGTERM);
  EXPECT_EQ(received[1].front().toInt(), SIGHUP);
}

}  // namespace
}  // namespace kvz::platform
