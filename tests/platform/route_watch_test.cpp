// The watch of the kernel's routing table, in a network namespace of the test's own.
#include "platform/route_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "tests/platform/sandbox_routes.h"

namespace kvz::platform {
namespace {

using kvz::testing::ip;

class RouteWatchTest : public kvz::testing::TwoSandboxLinks {
 protected:
  // Lets the event loop run until done() or two seconds have passed.
  template <typename Done>
  static bool processEventsUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

TEST_F(RouteWatchTest, ChangeIsCountedBeforeTheEventLoopRuns) {
  RouteWatch watch;
  ASSERT_TRUE(watch.isWatching());
  const std::uint64_t before = watch.changes();
  ASSERT_TRUE(ip("route add default via 10.1.0.254"));
  EXPECT_GT(watch.changes(), before);
}

TEST_F(RouteWatchTest, EventLoopReportsAddedAndRemovedRoutes) {
  RouteWatch watch;
  int reported = 0;
  watch.setOnChange([&] { ++reported; });
  ASSERT_TRUE(ip("route add 10.9.0.0/16 via 10.1.0.254"));
  EXPECT_TRUE(processEventsUntil([&] { return reported == 1; }));
  ASSERT_TRUE(ip("route replace 10.9.0.0/16 via 10.2.0.254"));
  EXPECT_TRUE(processEventsUntil([&] { return reported == 2; }));
  ASSERT_TRUE(ip("route del 10.9.0.0/16"));
  EXPECT_TRUE(processEventsUntil([&] { return reported == 3; }));
}

TEST_F(RouteWatchTest, LinkGoingDownChangesRoutes) {
  ASSERT_TRUE(ip("route add default via 10.1.0.254"));
  RouteWatch watch;
  const std::uint64_t before = watch.changes();
  ASSERT_TRUE(ip("link set kvzr0 down"));
  // The kernel reports a link's state from a deferred work item, a moment later.
  EXPECT_TRUE(processEventsUntil([&] { return watch.changes() > before; }));
}

TEST_F(RouteWatchTest, NoChangeWithoutRouteChange) {
  RouteWatch watch;
  int reported = 0;
  watch.setOnChange([&] { ++reported; });
  const std::uint64_t before = watch.changes();
  // Traffic and neighbour entries are not routes.
  ASSERT_TRUE(ip("neigh add 10.1.0.77 lladdr 02:00:00:00:00:01 dev kvzr0"));
  EXPECT_FALSE(processEventsUntil([&] { return reported > 0; }));
  EXPECT_EQ(watch.changes(), before);
}

}  // namespace
}  // namespace kvz::platform
