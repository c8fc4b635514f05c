/*
 * Checks the process-wide socket library's start-up count, the versions it accepts and the errors
 * of lookups that cannot go ahead, along with the per-thread last error that carries them. The
 * library is one shared object, so a start-up left by one test would still count in the next;
 * tests that need the stopped state first clean up until the library refuses.
 */
#include "platform/socket_library.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

// Returns the real library to "not started" whatever a test left.
void cleanUpCompletely() {
  // Each call that returns 0 undoes one start-up; the call fails once none is left, which ends the
  // loop.
  while (systemSocketLibrary().WSACleanup() == 0) {
  }
}

TEST(SocketLibrary, StartUpsAndCleanUpsAreCounted) {
  cleanUpCompletely();
  SocketLibrary& sockets = systemSocketLibrary();
  EXPECT_EQ(sockets.WSAStartup(0x0101), 0);
  EXPECT_EQ(sockets.WSAStartup(0x0202), 0);
  EXPECT_EQ(sockets.WSACleanup(), 0);
  EXPECT_EQ(sockets.WSACleanup(), 0);
  EXPECT_EQ(sockets.WSACleanup(), -1);
  EXPECT_EQ(WSAGetLastError(), kWsaNotInitialised);
}

struct VersionCase {
  const char* name;
  std::uint16_t version;
  std::int32_t result;
};

class SocketLibraryVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SocketLibraryVersion, ServesFromOnePointOneOn) {
  cleanUpCompletely();
  EXPECT_EQ(systemSocketLibrary().WSAStartup(GetParam().version), GetParam().result);
  cleanUpCompletely();
}

// The low byte is the major version and the high byte the minor, so 0x0001 is 1.0 and is refused,
// while 0x0101 is 1.1.
INSTANTIATE_TEST_SUITE_P(Versions, SocketLibraryVersion,
                         ::testing::Values(VersionCase{"OneOne", 0x0101, 0},
                                           VersionCase{"TwoTwo", 0x0202, 0},
                                           VersionCase{"OneZero", 0x0001, kWsaVerNotSupported},
                                           VersionCase{"ZeroZero", 0x0000, kWsaVerNotSupported}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SocketLibrary, LookupNeedsAStartedLibrary) {
  cleanUpCompletely();
  EXPECT_FALSE(systemSocketLibrary().gethostbyname("localhost").has_value());
  EXPECT_EQ(WSAGetLastError(), kWsaNotInitialised);
}

TEST(SocketLibrary, EmptyNameIsNotFoundWithoutAsking) {
  SocketLibrary& sockets = systemSocketLibrary();
  ASSERT_EQ(sockets.WSAStartup(0x0101), 0);
  EXPECT_FALSE(sockets.gethostbyname("").has_value());
  EXPECT_EQ(WSAGetLastError(), kWsaHostNotFound);
  sockets.WSACleanup();
}

// A new thread starts at 0, not at the 11001 set here, and the 5 it sets does not come back.
// WSAGetLastError reads the same value as GetLastError.
TEST(LastError, IsPerThread) {
  SetLastError(11001);
  std::int32_t seenInOtherThread = -1;
  std::thread other([&] {
    seenInOtherThread = GetLastError();
    SetLastError(5);
  });
  other.join();
  EXPECT_EQ(seenInOtherThread, 0);
  EXPECT_EQ(GetLastError(), 11001);
  EXPECT_EQ(WSAGetLastError(), 11001);
}

}  // namespace
}  // namespace kvz::platform
