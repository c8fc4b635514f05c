#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/isolated_network.h"
#include "tests/support/sandbox_links.h"

namespace kvz::testing {

// Whether the namespace held only loopback when the tests began: the links the fixtures add
// (and whose removal the kernel may finish later) do not count.
inline const std::string& whyNetworkWasNotIsolatedAtStart() {
  static const std::string why = whyNetworkIsNotIsolated();
  return why;
}

// Two links with an address each, on veth pairs whose both ends stay in the test's namespace:
// kvzr0 with 10.1.0.1/24 and kvzr1 with 10.2.0.1/24. Taking them away takes their routes too.
class TwoSandboxLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& why = whyNetworkWasNotIsolatedAtStart();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const char* link : {"kvzr0", "kvzr1"}) {
      ASSERT_TRUE(ip(std::string("link add ") + link + " type veth peer name " + link + "p"));
      ASSERT_TRUE(ip(std::string("link set ") + link + "p up"));
      ASSERT_TRUE(ip(std::string("link set ") + link + " up"));
    }
    ASSERT_TRUE(ip("addr add 10.1.0.1/24 dev kvzr0"));
    ASSERT_TRUE(ip("addr add 10.2.0.1/24 dev kvzr1"));
  }
  void TearDown() override {
    ip("link del kvzr0", true);
    ip("link del kvzr1", true);
    // Routes without a link (unreachable, blackhole) and another table's stay behind otherwise.
    ip("-4 route flush table main", true);
    ip("-4 route flush table 100", true);
  }
};

}  // namespace kvz::testing
