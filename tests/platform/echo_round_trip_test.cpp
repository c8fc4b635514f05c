// The round trip of an echo from the kernel's receive timestamp: a fake send moment, a control
// message built as the kernel lays it out.
#include "platform/echo_round_trip.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <optional>
#include <string>

namespace kvz::platform {
namespace {

constexpr std::int64_t kMs = 1000000;
// A send moment as a fake clock gives it: any values will do, the two clocks are unrelated.
constexpr SendMoment kSent{1'355'471'794'000'000'000, 5'000'000'000};

// A received message whose control data holds SCM_TIMESTAMPNS, as recvmsg fills it.
class StampedMessage {
 public:
  explicit StampedMessage(std::optional<std::int64_t> stampNs) {
    message_.msg_control = control_;
    message_.msg_controllen = sizeof control_;
    cmsghdr* header = CMSG_FIRSTHDR(&message_);
    if (!stampNs) {
      message_.msg_controllen = 0;
      return;
    }
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_TIMESTAMPNS;
    header->cmsg_len = CMSG_LEN(sizeof(timespec));
    const timespec stamp{time_t(*stampNs / 1000000000), long(*stampNs % 1000000000)};
    std::memcpy(CMSG_DATA(header), &stamp, sizeof stamp);
    message_.msg_controllen = CMSG_SPACE(sizeof(timespec));
  }
  const msghdr& message() const { return message_; }

 private:
  alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(timespec))] = {};
  msghdr message_{};
};

struct RoundTripCase {
  const char* name;
  std::optional<std::int64_t> stampAfterSendNs;  // the kernel's receive stamp; nullopt: none
  std::int64_t wokeAfterSendNs;                  // when this thread read the reply
  std::uint32_t expectedMs;
};

class EchoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EchoRoundTrip, IsWholeMillisecondsCutDown) {
  const RoundTripCase& c = GetParam();
  std::optional<std::int64_t> stamp;
  if (c.stampAfterSendNs) stamp = kSent.realtimeNs + *c.stampAfterSendNs;
  const StampedMessage received(stamp);
  const std::optional<std::int64_t> read = receiveTimestampNs(received.message());
  EXPECT_EQ(read, stamp);
  EXPECT_EQ(echoRoundTripMs(kSent, read, kSent.monotonicNs + c.wokeAfterSendNs), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, EchoRoundTrip,
    ::testing::Values(
        RoundTripCase{"SubMillisecondReplyReadsZero", 600000, 700000, 0},
        RoundTripCase{"JustUnderAMillisecondReadsZero", 999999, 1200000, 0},
        RoundTripCase{"OneMillisecondReadsOne", 1 * kMs, 1 * kMs + 50000, 1},
        RoundTripCase{"HalfMillisecondIsNeverRoundedUp", 20 * kMs + 600000, 21 * kMs, 20},
        RoundTripCase{"LateWakeUpIsNotCounted", 20 * kMs + 300000, 35 * kMs, 20},
        RoundTripCase{"WithoutATimestampTheWakeUpIsRead", std::nullopt, 20 * kMs + 900000, 20},
        RoundTripCase{"WallClockSteppedBackUsesTheWakeUp", -3000 * kMs, 22 * kMs, 22},
        RoundTripCase{"WallClockSteppedForwardUsesTheWakeUp", 3600000 * kMs, 22 * kMs, 22}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
