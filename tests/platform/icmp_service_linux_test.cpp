// The real ICMP service against loopback, inside an isolated network namespace.
#include "platform/icmp_service_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform_errors.h"
#include "tests/platform/isolated_network.h"

namespace kvz::platform {
namespace {

using Kind = LinuxIcmpService::SocketKind;

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct KindCase {
  const char* name;
  Kind kind;
};

class IcmpServiceOnLoopback : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    // Ping sockets for every group in this namespace only; the raw case does not need them.
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "0 2147483647"));
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    service = std::make_unique<LinuxIcmpService>(GetParam().kind);
    handle = service->IcmpCreateFile();
    ASSERT_NE(handle, kInvalidIcmpHandle) << GetLastError();
  }
  void TearDown() override {
    if (service && handle != kInvalidIcmpHandle) service->IcmpCloseHandle(handle);
    kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0");
  }

  std::uint32_t echo(std::uint32_t destination, const std::string& payload,
                     std::vector<std::uint8_t>& reply, std::uint32_t timeoutMs = 1000,
                     std::uint8_t ttl = 64) {
    IpOptionInformation options{};
    options.Ttl = ttl;
    return service->IcmpSendEcho(handle, destination, payload.empty() ? nullptr : payload.data(),
                                 std::uint16_t(payload.size()), &options, reply.data(),
                                 std::uint32_t(reply.size()), timeoutMs);
  }
  static IcmpEchoReply recordOf(const std::vector<std::uint8_t>& reply) {
    IcmpEchoReply record{};
    std::memcpy(&record, reply.data(), sizeof record);
    return record;
  }

  std::unique_ptr<LinuxIcmpService> service;
  IcmpHandle handle = kInvalidIcmpHandle;
};

TEST_P(IcmpServiceOnLoopback, UsesTheSocketKindAsked) {
  EXPECT_EQ(service->socketKindOf(handle), GetParam().kind);
}

TEST_P(IcmpServiceOnLoopback, EchoIsAnsweredWithTheSameData) {
  const std::string payload = "echo payload of the loopback test" + std::string(23, ' ');
  std::vector<std::uint8_t> reply(payload.size() + 28, 0xA5);
  ASSERT_EQ(echo(kLoopback, payload, reply), 1u);
  const IcmpEchoReply record = recordOf(reply);
  EXPECT_EQ(record.Status, kIpSuccess);
  EXPECT_EQ(record.Address, kLoopback);
  EXPECT_EQ(record.DataSize, payload.size());
  EXPECT_EQ(record.Data, 28u);
  EXPECT_LT(record.RoundTripTime, 1000u);
  EXPECT_EQ(record.Options.Ttl, 64);
  EXPECT_EQ(std::string(reply.begin() + 28, reply.end()), payload);
  EXPECT_EQ(GetLastError(), 0);
}

TEST_P(IcmpServiceOnLoopback, ReplyDataIsCutToTheBufferAndNothingIsWrittenPastIt) {
  const std::string payload(56, 'x');
  std::vector<std::uint8_t> reply(28 + 10 + 16, 0xA5);
  IpOptionInformation options{};
  options.Ttl = 64;
  ASSERT_EQ(service->IcmpSendEcho(handle, kLoopback, payload.data(), 56, &options, reply.data(),
                                  28 + 10, 1000),
            1u);
  EXPECT_EQ(recordOf(reply).DataSize, 10);
  for (std::size_t i = 38; i < reply.size(); ++i) ASSERT_EQ(reply[i], 0xA5) << i;
}

TEST_P(IcmpServiceOnLoopback, ReplyBufferWithoutRoomForARecordIsRefused) {
  std::vector<std::uint8_t> reply(27, 0xA5);
  EXPECT_EQ(echo(kLoopback, "data", reply), 0u);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpBufTooSmall));
  for (std::uint8_t byte : reply) ASSERT_EQ(byte, 0xA5);
}

TEST_P(IcmpServiceOnLoopback, EmptyEchoHasNoData) {
  std::vector<std::uint8_t> reply(28, 0xA5);
  ASSERT_EQ(echo(kLoopback, "", reply), 1u);
  EXPECT_EQ(recordOf(reply).DataSize, 0);
  EXPECT_EQ(recordOf(reply).Data, 0u);
}

TEST_P(IcmpServiceOnLoopback, UnroutableDestinationIsNoReply) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(echo(inet_addr("192.0.2.1"), std::string(56, ' '), reply), 0u);
  EXPECT_EQ(recordOf(reply).Status, kIpDestNetUnreachable);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpDestNetUnreachable));
}

TEST_P(IcmpServiceOnLoopback, SilenceEndsWithATimeOutAfterTheWait) {
  ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
  std::vector<std::uint8_t> reply(84, 0);
  const std::int64_t start = nowMs();
  EXPECT_EQ(echo(kLoopback, std::string(56, ' '), reply, 200), 0u);
  EXPECT_GE(nowMs() - start, 195);
  EXPECT_EQ(recordOf(reply).Status, kIpReqTimedOut);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpReqTimedOut));
}

TEST_P(IcmpServiceOnLoopback, LateReplyToAnEarlierRequestDoesNotCount) {
  std::vector<std::uint8_t> reply(28 + 8, 0);
  echo(kLoopback, "first!!!", reply, 0);  // gives up at once; its reply comes later
  usleep(50 * 1000);
  ASSERT_EQ(echo(kLoopback, "second!!", reply), 1u);
  EXPECT_EQ(std::string(reply.begin() + 28, reply.end()), "second!!");
}

TEST_P(IcmpServiceOnLoopback, TimeToLiveZeroCannotBeSent) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(echo(kLoopback, "data", reply, 1000, 0), 0u);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpBadOption));
}

TEST_P(IcmpServiceOnLoopback, UnknownHandlesAreRefused) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(
      service->IcmpSendEcho(handle + 1000, kLoopback, nullptr, 0, nullptr, reply.data(), 84, 100),
      0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_TRUE(service->IcmpCloseHandle(handle));
  EXPECT_FALSE(service->IcmpCloseHandle(handle));
  handle = kInvalidIcmpHandle;
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpServiceOnLoopback,
                         ::testing::Values(KindCase{"Datagram", Kind::Datagram},
                                           KindCase{"Raw", Kind::Raw}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpServiceRights, WithoutRightsNoHandleAndAHintOnHowToGrantThem) {
  KVZ_REQUIRE_ISOLATED_NETWORK();
  ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "1 0"));  // nobody
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user: no CAP_NET_RAW, outside ping_group_range.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    LinuxIcmpService service;
    if (service.IcmpCreateFile() != kInvalidIcmpHandle) _exit(11);
    if (GetLastError() != kErrorAccessDenied) _exit(12);
    const std::string hint = icmpRightsHint();
    if (hint.find("setcap cap_net_raw+ep") == std::string::npos) _exit(13);
    if (hint.find("net.ipv4.ping_group_range") == std::string::npos) _exit(14);
    if (hint.find('\n') != std::string::npos) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  LinuxIcmpService service;  // as root: a raw socket
  const IcmpHandle handle = service.IcmpCreateFile();
  EXPECT_NE(handle, kInvalidIcmpHandle);
  EXPECT_EQ(icmpRightsHint(), "");
  service.IcmpCloseHandle(handle);
}

}  // namespace
}  // namespace kvz::platform
