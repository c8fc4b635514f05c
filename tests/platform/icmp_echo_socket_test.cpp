// The non-blocking ICMP echo socket against loopback, inside an isolated network namespace.
#include "platform/icmp_echo_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "tests/platform/isolated_network.h"

namespace kvz::platform {
namespace {

// In network byte order, as socket addresses and the source field of a reply hold it.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);
const std::uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

struct KindCase {
  const char* name;
  IcmpSocketKind kind;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of KindCase. Without
// it a failing case is shown as raw bytes.
void PrintTo(const KindCase& kindCase, std::ostream* out) {
  *out << kindCase.name;
}

class IcmpEchoSocketOnLoopback : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    // Lets every group open ICMP datagram sockets; the kernel refuses them to groups outside this
    // range.
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "0 2147483647"));
    // Loopback replies come from the kernel itself, so it must not be set to ignore echo requests.
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
  }

  // Waits up to timeoutMs for the socket to have something to read.
  static bool readable(const IcmpEchoSocket& socket, int timeoutMs) {
    pollfd poller{socket.fd(), POLLIN, 0};
    // A timeout gives 0 and an error -1, so both count as nothing to read.
    return ::poll(&poller, 1, timeoutMs) == 1;
  }
};

TEST_P(IcmpEchoSocketOnLoopback, OpensTheKindAsked) {
  const IcmpEchoSocket socket = IcmpEchoSocket::open(GetParam().kind);
  ASSERT_TRUE(socket.isOpen());
  EXPECT_EQ(socket.kind(), GetParam().kind);
}

TEST_P(IcmpEchoSocketOnLoopback, ReplyComesBackWithItsSequenceSourceAndStamp) {
  IcmpEchoSocket socket = IcmpEchoSocket::open(GetParam().kind);
  ASSERT_TRUE(socket.isOpen());
  SendMoment sentAt;
  // sendEcho returns 0 or an errno value, and fills sentAt with the moment on both clocks.
  ASSERT_EQ(socket.sendEcho(kLoopback, 4242, kData, sizeof kData, &sentAt), 0);
  ASSERT_TRUE(readable(socket, 1000));
  const std::vector<ReceivedEchoReply> replies = readQueuedEchoReplies(socket);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].source, kLoopback);
  EXPECT_EQ(replies[0].sequence, 4242);
  ASSERT_TRUE(replies[0].receivedRealtimeNs.has_value());
  // Each reading is compared with the send moment of its own clock: the kernel's stamp is
  // wall-clock time, the read moment is monotonic, and the two cannot be mixed.
  EXPECT_GE(*replies[0].receivedRealtimeNs, sentAt.realtimeNs);
  EXPECT_GE(replies[0].readMonotonicNs, sentAt.monotonicNs);
  EXPECT_TRUE(readQueuedEchoReplies(socket).empty()) << "a reply is read once";
}

TEST_P(IcmpEchoSocketOnLoopback, AnotherSocketsRepliesAreNotRead) {
  IcmpEchoSocket ours = IcmpEchoSocket::open(GetParam().kind);
  IcmpEchoSocket theirs = IcmpEchoSocket::open(GetParam().kind);
  // A raw socket's identifier is drawn at random: draw again on the rare clash.
  while (theirs.isOpen() && theirs.identifier() == ours.identifier())
    theirs = IcmpEchoSocket::open(GetParam().kind);
  // The loop above also stops when an open fails, so a failed open is caught here and not retried
  // forever.
  ASSERT_TRUE(ours.isOpen() && theirs.isOpen());
  SendMoment sentAt;
  ASSERT_EQ(theirs.sendEcho(kLoopback, 7, kData, sizeof kData, &sentAt), 0);
  ASSERT_TRUE(readable(theirs, 1000));
  // A raw socket sees the other's reply too; it must drop it by its identifier.
  readable(ours, 100);
  // The result of the wait on ours is not checked, because it depends on the kind: the kernel
  // hands a datagram socket only its own replies, while a raw one gets the other's too. Either way
  // nothing may be returned.
  EXPECT_TRUE(readQueuedEchoReplies(ours).empty());
  EXPECT_EQ(readQueuedEchoReplies(theirs).size(), 1u);
}

TEST_P(IcmpEchoSocketOnLoopback, SendWithoutRouteFailsAtOnce) {
  IcmpEchoSocket socket = IcmpEchoSocket::open(GetParam().kind);
  ASSERT_TRUE(socket.isOpen());
  SendMoment sentAt;
  // The isolated network has no route to this address, so the error comes from the send call
  // itself and there is no wait for a reply.
  EXPECT_EQ(socket.sendEcho(inet_addr("10.200.0.1"), 1, kData, sizeof kData, &sentAt), ENETUNREACH);
}

// Both kinds run the same tests, since callers must see no difference between them apart from the
// kind.
INSTANTIATE_TEST_SUITE_P(Kinds, IcmpEchoSocketOnLoopback,
                         ::testing::Values(KindCase{"Datagram", IcmpSocketKind::Datagram},
                                           KindCase{"Raw", IcmpSocketKind::Raw}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
