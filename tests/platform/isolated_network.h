#pragma once

#include <string>

namespace kvz::testing {

// Empty when this process runs as root in a network namespace whose only interface is
// loopback; otherwise why real packets must not be sent from here.
std::string whyNetworkIsNotIsolated();

// Writes a per-namespace sysctl under /proc/sys/net; true on success.
bool writeNetSysctl(const std::string& path, const std::string& value);

}  // namespace kvz::testing

// Skips the test unless the network is isolated.
#define KVZ_REQUIRE_ISOLATED_NETWORK()                                 \
  do {                                                                 \
    const std::string why = ::kvz::testing::whyNetworkIsNotIsolated(); \
    if (!why.empty()) GTEST_SKIP() << why;                             \
  } while (false)
