// The real ICMP service against loopback, inside an isolated network namespace.
#include "platform/icmp_service_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform_errors.h"
#include "tests/platform/isolated_network.h"

namespace kvz::platform {
namespace {

using Kind = LinuxIcmpService::SocketKind;

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Monotonic, so a step of the wall clock cannot distort a measured wait. The cut to whole
// milliseconds can make a difference of two readings up to 1 ms short.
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
    // Set again for each test, because the silence test turns replies off for the whole namespace.
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    service = std::make_unique<LinuxIcmpService>(GetParam().kind);
    handle = service->IcmpCreateFile();
    ASSERT_NE(handle, kInvalidIcmpHandle) << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the service may be null and the handle still
    // invalid.
    if (service && handle != kInvalidIcmpHandle) service->IcmpCloseHandle(handle);
    kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0");
  }

  // The size of the reply vector is the size told to the service, so a test picks the room for
  // data by sizing it: 28 bytes of record plus the data. An empty payload is passed as a null
  // pointer.
  std::uint32_t echo(std::uint32_t destination, const std::string& payload,
                     std::vector<std::uint8_t>& reply, std::uint32_t timeoutMs = 1000,
                     std::uint8_t ttl = 64) {
    IpOptionInformation options{};
    options.Ttl = ttl;
    return service->IcmpSendEcho(handle, destination, payload.empty() ? nullptr : payload.data(),
                                 std::uint16_t(payload.size()), &options, reply.data(),
                                 std::uint32_t(reply.size()), timeoutMs);
  }
  // Copied out because a byte vector's storage is not an IcmpEchoReply object. The buffer must
  // hold at least a whole record.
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
  // The payload is 33 + 23 = 56 bytes, so the buffer is 84: it holds the record and the data with
  // no byte to spare.
  std::vector<std::uint8_t> reply(payload.size() + 28, 0xA5);
  ASSERT_EQ(echo(kLoopback, payload, reply), 1u);
  const IcmpEchoReply record = recordOf(reply);
  EXPECT_EQ(record.Status, kIpSuccess);
  EXPECT_EQ(record.Address, kLoopback);
  EXPECT_EQ(record.DataSize, payload.size());
  // Data is an offset from the start of the reply buffer, not a pointer; the echoed bytes follow
  // the 28-byte record directly.
  EXPECT_EQ(record.Data, 28u);
  EXPECT_LT(record.RoundTripTime, 1000u);
  EXPECT_EQ(record.Options.Ttl, 64);
  EXPECT_EQ(std::string(reply.begin() + 28, reply.end()), payload);
  EXPECT_EQ(GetLastError(), 0);
}

// Loopback answers in well under a millisecond: the record says 0, the precise reading does
// not; a request that gets no reply leaves no reading.
TEST_P(IcmpServiceOnLoopback, RoundTripIsKeptToTheNanosecondBesideTheRecord) {
  std::vector<std::uint8_t> reply(84, 0);
  ASSERT_EQ(echo(kLoopback, std::string(56, ' '), reply), 1u);
  const std::optional<std::int64_t> precise = lastEchoRoundTripNs();
  ASSERT_TRUE(precise);
  EXPECT_GT(*precise, 0);
  // Both values come from the same measurement, cut down: 850,000 ns would read 0 in the record.
  EXPECT_EQ(std::int64_t(recordOf(reply).RoundTripTime), *precise / 1'000'000);
  // A failed request must clear the reading, otherwise the previous echo's time would pass for
  // this one's.
  EXPECT_EQ(echo(inet_addr("192.0.2.1"), std::string(56, ' '), reply), 0u);
  EXPECT_FALSE(lastEchoRoundTripNs());
}

TEST_P(IcmpServiceOnLoopback, ReplyDataIsCutToTheBufferAndNothingIsWrittenPastIt) {
  const std::string payload(56, 'x');
  // The service is told 38 bytes, the record and 10 of the 56 data bytes. The other 16 are a guard
  // the service does not know about.
  std::vector<std::uint8_t> reply(28 + 10 + 16, 0xA5);
  IpOptionInformation options{};
  options.Ttl = 64;
  ASSERT_EQ(service->IcmpSendEcho(handle, kLoopback, payload.data(), 56, &options, reply.data(),
                                  28 + 10, 1000),
            1u);
  // DataSize counts what was stored, not what came back over the network.
  EXPECT_EQ(recordOf(reply).DataSize, 10);
  for (std::size_t i = 38; i < reply.size(); ++i) ASSERT_EQ(reply[i], 0xA5) << i;
}

TEST_P(IcmpServiceOnLoopback, ReplyBufferWithoutRoomForARecordIsRefused) {
  // One byte short of a record. The call must fail and leave all 27 bytes alone, as not even a
  // status can be stored.
  std::vector<std::uint8_t> reply(27, 0xA5);
  EXPECT_EQ(echo(kLoopback, "data", reply), 0u);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpBufTooSmall));
  for (std::uint8_t byte : reply) ASSERT_EQ(byte, 0xA5);
}

TEST_P(IcmpServiceOnLoopback, EmptyEchoHasNoData) {
  std::vector<std::uint8_t> reply(28, 0xA5);
  ASSERT_EQ(echo(kLoopback, "", reply), 1u);
  EXPECT_EQ(recordOf(reply).DataSize, 0);
  // Without data the offset is 0, not 28, which would point just past this buffer.
  EXPECT_EQ(recordOf(reply).Data, 0u);
}

TEST_P(IcmpServiceOnLoopback, UnroutableDestinationIsNoReply) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(echo(inet_addr("192.0.2.1"), std::string(56, ' '), reply), 0u);
  // A failed echo returns 0 replies but still fills the record, so the reason can be read both
  // there and from GetLastError.
  EXPECT_EQ(recordOf(reply).Status, kIpDestNetUnreachable);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpDestNetUnreachable));
}

TEST_P(IcmpServiceOnLoopback, SilenceEndsWithATimeOutAfterTheWait) {
  // Makes the kernel swallow the requests; TearDown turns replies on again.
  ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
  std::vector<std::uint8_t> reply(84, 0);
  const std::int64_t start = nowMs();
  EXPECT_EQ(echo(kLoopback, std::string(56, ' '), reply, 200), 0u);
  // The wait is 200 ms; the 5 ms of slack absorb the rounding of the clock readings.
  EXPECT_GE(nowMs() - start, 195);
  EXPECT_EQ(recordOf(reply).Status, kIpReqTimedOut);
  EXPECT_EQ(GetLastError(), std::int32_t(kIpReqTimedOut));
}

TEST_P(IcmpServiceOnLoopback, LateReplyToAnEarlierRequestDoesNotCount) {
  std::vector<std::uint8_t> reply(28 + 8, 0);
  echo(kLoopback, "first!!!", reply, 0);  // gives up at once; its reply comes later
  // Gives the first reply time to arrive and queue on the socket, where the next request finds it
  // before its own.
  usleep(50 * 1000);
  ASSERT_EQ(echo(kLoopback, "second!!", reply), 1u);
  // Both payloads are 8 bytes long, so only the content shows which reply was taken.
  EXPECT_EQ(std::string(reply.begin() + 28, reply.end()), "second!!");
}

// The options stay set on the socket between echoes; a request that asks for another TTL must
// still leave with it, and the next one with its own again.
TEST_P(IcmpServiceOnLoopback, EachRequestLeavesWithItsOwnTimeToLive) {
  // A second raw socket, which gets its own copy of each ICMP packet that reaches loopback and so
  // shows the requests as they were sent.
  const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  ASSERT_GE(watcher, 0);
  constexpr int kIcmpFilter = 1;  // <linux/icmp.h>: the types this socket does NOT want
  // A set bit blocks the type of that number. ICMP_ECHO is 8, so all bits but bit 8 are set and
  // the replies are kept out.
  const std::uint32_t unwanted = ~(1u << ICMP_ECHO);
  ::setsockopt(watcher, SOL_RAW, kIcmpFilter, &unwanted, sizeof unwanted);
  std::vector<int> seen;
  // The sequence covers a change of TTL, the same value twice in a row, and a change back.
  for (const std::uint8_t ttl : {64, 5, 5, 64}) {
    std::vector<std::uint8_t> reply(84, 0);
    ASSERT_EQ(echo(kLoopback, std::string(56, 't'), reply, 1000, ttl), 1u);
    std::uint8_t packet[256];
    pollfd poller{watcher, POLLIN, 0};
    // The request is read before the next one is sent, so each entry in seen belongs to its own
    // round.
    ASSERT_EQ(::poll(&poller, 1, 1000), 1);
    ASSERT_GE(::recv(watcher, packet, sizeof packet, 0), ssize_t(sizeof(iphdr)));
    seen.push_back(packet[8]);  // the IP header's TTL
  }
  ::close(watcher);
  EXPECT_EQ(seen, (std::vector<int>{64, 5, 5, 64}));
}

TEST_P(IcmpServiceOnLoopback, TimeToLiveZeroCannotBeSent) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(echo(kLoopback, "data", reply, 1000, 0), 0u);
  // The refusal is reported as a bad option, not as a time-out or a general send failure.
  EXPECT_EQ(GetLastError(), std::int32_t(kIpBadOption));
}

TEST_P(IcmpServiceOnLoopback, UnknownHandlesAreRefused) {
  std::vector<std::uint8_t> reply(84, 0);
  EXPECT_EQ(
      service->IcmpSendEcho(handle + 1000, kLoopback, nullptr, 0, nullptr, reply.data(), 84, 100),
      0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_TRUE(service->IcmpCloseHandle(handle));
  // A closed handle is forgotten, so closing it again is refused like an unknown one.
  EXPECT_FALSE(service->IcmpCloseHandle(handle));
  // Keeps TearDown from closing the handle once more.
  handle = kInvalidIcmpHandle;
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpServiceOnLoopback,
                         ::testing::Values(KindCase{"Datagram", Kind::Datagram},
                                           KindCase{"Raw", Kind::Raw}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ICMP messages about a request, in place of its reply ------------------------------------

std::uint16_t checksumOf(const std::vector<std::uint8_t>& message) {
  std::uint32_t sum = 0;
  // Takes the bytes in pairs, high byte first, so the result does not depend on the machine's byte
  // order.
  for (std::size_t i = 0; i + 1 < message.size(); i += 2) sum += (message[i] << 8) | message[i + 1];
  // An odd last byte counts as the high half of a pair whose low half is zero.
  if (message.size() % 2) sum += message.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The carries have been folded back into 16 bits before the inversion. A message of 08 followed
  // by seven zero bytes sums to 0x0800 and gives 0xF7FF.
  return std::uint16_t(~sum);
}

// The message is taken by value, so filling in the checksum leaves the caller's bytes alone.
void sendIcmp(int fd, std::vector<std::uint8_t> message) {
  // The checksum covers its own field, which must count as zero while the sum is made. This
  // matters for the reply, which still carries the request's checksum.
  message[2] = message[3] = 0;
  const std::uint16_t sum = checksumOf(message);
  // High byte first, matching the way checksumOf paired the bytes: 0xF7FF goes out as F7 FF.
  message[2] = std::uint8_t(sum >> 8);
  message[3] = std::uint8_t(sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = kLoopback;
  ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Plays a router and the target on loopback (the kernel's own echo replies are off): takes the
// next echo request, answers it first with an ICMP message of the given type and code quoting
// it, as a router does, then, 50 ms later, with the genuine reply.
class IcmpMessenger {
 public:
  IcmpMessenger() {
    // Opened in the constructor, so a request sent before the thread starts to poll already waits
    // in this socket's queue.
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    constexpr int kIcmpFilter = 1;  // <linux/icmp.h>: the types this socket does NOT want
    const std::uint32_t unwanted = ~(1u << ICMP_ECHO);
    ::setsockopt(fd_, SOL_RAW, kIcmpFilter, &unwanted, sizeof unwanted);
  }
  ~IcmpMessenger() {
    // The join comes before the close because the thread still uses the descriptor, and destroying
    // a joinable thread would end the program.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

  // Returns at once and answers from its own thread, since the caller then blocks in IcmpSendEcho.
  // Call it once per object: assigning over a thread that is still joinable ends the program.
  void answerNextRequest(int type, int code) {
    thread_ = std::thread([this, type, code] {
      std::uint8_t packet[2048];
      pollfd poller{fd_, POLLIN, 0};
      // The limit of 2 seconds keeps the destructor's join from hanging when no request arrives.
      if (::poll(&poller, 1, 2000) != 1) return;
      const ssize_t length = ::recv(fd_, packet, sizeof packet, 0);
      if (length < ssize_t(sizeof(iphdr) + 8)) return;
      // The low four bits hold the IP header's length in 32-bit words: a first byte of 0x45 gives
      // 5 * 4 = 20 bytes.
      const std::size_t header = std::size_t(packet[0] & 0x0F) * 4;
      // The error: type, code, checksum, 4 bytes (a redirect's gateway, a parameter problem's
      // pointer), then the request's IP header and the start of its ICMP message.
      std::vector<std::uint8_t> error = {std::uint8_t(type), std::uint8_t(code), 0, 0, 0, 0, 0, 0};
      if (type == ICMP_REDIRECT) std::memcpy(&error[4], &kLoopback, 4);
      // The 8 bytes quoted after the IP header are the request's ICMP header. Its identifier and
      // sequence number are what tie the error to the waiting echo.
      error.insert(error.end(), packet, packet + header + 8);
      sendIcmp(fd_, error);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The reply reuses the request's ICMP part, so identifier, sequence number and data match;
      // only the type changes, and sendIcmp renews the checksum.
      std::vector<std::uint8_t> reply(packet + header, packet + length);
      reply[0] = ICMP_ECHOREPLY;
      sendIcmp(fd_, reply);
    });
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

struct NoiseCase {
  const char* name;
  int type;
  int code;
  std::optional<std::uint32_t> endsWith;  // the status that ends the echo; nullopt: ignored
};

// Every case runs with the kernel's echo replies off, so the messenger alone decides what comes
// back and in which order.
class IcmpMessageAboutTheRequest
    : public ::testing::TestWithParam<std::tuple<KindCase, NoiseCase>> {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "0 2147483647"));
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
    service = std::make_unique<LinuxIcmpService>(std::get<0>(GetParam()).kind);
    handle = service->IcmpCreateFile();
    ASSERT_NE(handle, kInvalidIcmpHandle) << GetLastError();
    // The messenger is built with the fixture, before SetUp, so a failure to open its socket can
    // only be reported here.
    ASSERT_TRUE(messenger.ready());
  }
  void TearDown() override {
    if (service && handle != kInvalidIcmpHandle) service->IcmpCloseHandle(handle);
    kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0");
  }

  std::unique_ptr<LinuxIcmpService> service;
  IcmpHandle handle = kInvalidIcmpHandle;
  // Destroyed with the fixture, after TearDown. Its destructor waits for the thread, so a reply
  // still due after an error ended the echo cannot run into the next test.
  IcmpMessenger messenger;
};

// Both socket kinds end an echo only on a message that says the request gets no reply; a
// redirect is noise, and the reply that follows it is taken.
TEST_P(IcmpMessageAboutTheRequest, EndsTheEchoOnlyWhenItMeansNoReply) {
  const NoiseCase& c = std::get<1>(GetParam());
  // Must come before the send, which blocks this thread until the echo ends.
  messenger.answerNextRequest(c.type, c.code);
  const std::string payload(56, 'n');
  std::vector<std::uint8_t> reply(84, 0);
  IpOptionInformation options{};
  options.Ttl = 64;
  const std::uint32_t replies = service->IcmpSendEcho(handle, kLoopback, payload.data(), 56,
                                                      &options, reply.data(), 84, 1000);
  IcmpEchoReply record{};
  std::memcpy(&record, reply.data(), sizeof record);
  // The genuine reply follows in these cases too, 50 ms later, so a result of 0 replies shows that
  // the error ended the echo and was not merely waited out.
  if (c.endsWith) {
    EXPECT_EQ(replies, 0u);
    EXPECT_EQ(record.Status, *c.endsWith);
  } else {
    EXPECT_EQ(replies, 1u) << "status " << record.Status;
    EXPECT_EQ(record.Status, kIpSuccess);
    // The messenger pauses for 50 ms between redirect and reply, so a shorter time would mean the
    // redirect was taken for the answer.
    EXPECT_GE(record.RoundTripTime, 50u);
  }
}

// Two socket kinds times four messages give eight tests.
INSTANTIATE_TEST_SUITE_P(
    Sockets, IcmpMessageAboutTheRequest,
    ::testing::Combine(
        ::testing::Values(KindCase{"Datagram", Kind::Datagram}, KindCase{"Raw", Kind::Raw}),
        ::testing::Values(
            NoiseCase{"RedirectIsIgnored", ICMP_REDIRECT, ICMP_REDIR_HOST, std::nullopt},
            NoiseCase{"SourceQuenchEndsIt", ICMP_SOURCE_QUENCH, 0, kIpSourceQuench},
            NoiseCase{"ParameterProblemEndsIt", ICMP_PARAMETERPROB, 0, kIpParamProblem},
            NoiseCase{"HostUnreachableEndsIt", ICMP_DEST_UNREACH, ICMP_HOST_UNREACH,
                      kIpDestHostUnreachable})),
    [](const auto& info) {
      // Joins both names, as in Datagram_RedirectIsIgnored, because either one alone would repeat
      // and test names must be unique.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(IcmpServiceRights, WithoutRightsNoHandleAndAHintOnHowToGrantThem) {
  KVZ_REQUIRE_ISOLATED_NETWORK();
  ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "1 0"));  // nobody
  // The rights are given up in a child, because a process that has left root this way cannot
  // return to it and the later part of the test needs it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user: no CAP_NET_RAW, outside ping_group_range.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    // The group was changed before the user, as an ordinary user may no longer change it. From
    // here each failing step leaves with its own exit code, because a failed expectation in the
    // child would not reach the parent's results.
    LinuxIcmpService service;
    if (service.IcmpCreateFile() != kInvalidIcmpHandle) _exit(11);
    if (GetLastError() != kErrorAccessDenied) _exit(12);
    const std::string hint = icmpRightsHint();
    if (hint.find("setcap cap_net_raw+ep") == std::string::npos) _exit(13);
    if (hint.find("net.ipv4.ping_group_range") == std::string::npos) _exit(14);
    // The hint has to stay on a single line.
    if (hint.find('\n') != std::string::npos) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // A value from 10 to 15 names the step that failed in the child.
  EXPECT_EQ(WEXITSTATUS(status), 0);

  LinuxIcmpService service;  // as root: a raw socket
  const IcmpHandle handle = service.IcmpCreateFile();
  EXPECT_NE(handle, kInvalidIcmpHandle);
  // The group range is still empty here, but a process that can open a raw socket needs no advice,
  // so the hint is empty.
  EXPECT_EQ(icmpRightsHint(), "");
  service.IcmpCloseHandle(handle);
}

}  // namespace
}  // namespace kvz::platform
