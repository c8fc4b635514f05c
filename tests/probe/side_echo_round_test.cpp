// Judging a round of echoes beside the target's from what was sent and what came back.
#include "probe/side_echo_round.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <vector>

#include "probe/linux_side_echoes.h"

namespace kvz::probe {
namespace {

using Echo = SideEchoRound::Echo;
using Outcome = SideEchoes::Outcome;

// inet_addr gives network byte order, the form in which the echo's destination and the reply's
// source are compared here.
const std::uint32_t kGateway = inet_addr("192.168.1.254");
const std::uint32_t kLastAddress = inet_addr("203.0.113.9");
constexpr std::int64_t kMs = 1000000;
// 1.8e12 ms times 1e6 is 1.8e18 ns, which still fits in int64_t (about 9.2e18). It lies far from
// the monotonic 5e9 ns, so mixing up the two clocks can't give a plausible round trip.
constexpr std::int64_t kSentRealtimeNs = 1'800'000'000'000 * kMs;
constexpr std::int64_t kSentMonotonicNs = 5000 * kMs;

// Both clocks are read at the same instant, so a round trip can be taken from either, as long as
// send and receipt use the same one.
platform::SendMoment sentMoment() {
  return platform::SendMoment{kSentRealtimeNs, kSentMonotonicNs};
}

// A reply stamped by the kernel afterMs after the send, read a little later.
platform::ReceivedEchoReply reply(std::uint32_t source, std::uint16_t sequence,
                                  std::int64_t afterNs) {
  platform::ReceivedEchoReply received;
  received.source = source;
  received.sequence = sequence;
  received.receivedRealtimeNs = kSentRealtimeNs + afterNs;
  // The read lags the stamp by 3 ms to show which of them is used: a reply stamped at 4.999999 ms
  // must be judged as 4, while the read time would give 7.
  received.readMonotonicNs = kSentMonotonicNs + afterNs + 3 * kMs;
  return received;
}

// NotSent and LostOnTheWayOut both leave the echo without a sequence that a reply could match, but
// the first is judged NotSent and the second Lost.
enum class Sending { Sent, NotSent, LostOnTheWayOut };

struct RoundCase {
  const char* name;
  Sending gateway;
  std::vector<platform::ReceivedEchoReply> replies;  // the gateway echo has sequence 10
  Outcome expected;
  // Stays 0 unless the outcome is Answered.
  std::uint32_t expectedRoundTripMs;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const RoundCase& roundCase, std::ostream* out) {
  *out << roundCase.name;
}

class GatewayEchoJudged : public ::testing::TestWithParam<RoundCase> {};

TEST_P(GatewayEchoJudged, FromItsOwnReplyOnly) {
  SideEchoRound round;
  switch (GetParam().gateway) {
    case Sending::Sent:
      round.sent(Echo::Gateway, kGateway, 10, sentMoment());
      break;
    case Sending::NotSent:
      round.notSent(Echo::Gateway);
      break;
    case Sending::LostOnTheWayOut:
      round.lostOnTheWayOut(Echo::Gateway);
      break;
  }
  // The replies go in by order of arrival before the single judgement, so a case with two of them
  // shows which one counts.
  for (const platform::ReceivedEchoReply& received : GetParam().replies) round.replyCame(received);
  const SideEchoes::RoundOutcome outcome = round.judged();
  EXPECT_EQ(outcome.gateway, GetParam().expected);
  EXPECT_EQ(outcome.gatewayRoundTripMs, GetParam().expectedRoundTripMs);
  // The round is told nothing about the other echo, and that alone makes it NotSent.
  EXPECT_EQ(outcome.lastAddress, Outcome::NotSent);
}

// The wait is inclusive: a reply at exactly kRoundWaitMs counts, one nanosecond later it does not.
// Milliseconds are cut, not rounded, so 4.999999 gives 4. The case with 950 and 960 ms works only
// while kRoundWaitMs is below 950. Sequence 0 in the last two cases would match an echo whose
// sequence was left at zero, so it catches an unsent echo being taken as answered.
INSTANTIATE_TEST_SUITE_P(
    Replies, GatewayEchoJudged,
    ::testing::Values(RoundCase{"AnsweredWithTheStampedRoundTripCutToWholeMs",
                                Sending::Sent,
                                {reply(kGateway, 10, 4 * kMs + 999999)},
                                Outcome::Answered,
                                4},
                      RoundCase{"AnsweredAtTheEndOfTheRoundsWait",
                                Sending::Sent,
                                {reply(kGateway, 10, SideEchoes::kRoundWaitMs* kMs)},
                                Outcome::Answered,
                                SideEchoes::kRoundWaitMs},
                      // Held on the way out while the link had no carrier, sent when it came
                      // back: read before the round is decided, yet too late to count.
                      RoundCase{"ReplyStampedAfterTheRoundsWaitIsLost",
                                Sending::Sent,
                                {reply(kGateway, 10, SideEchoes::kRoundWaitMs* kMs + 1)},
                                Outcome::Lost,
                                0},
                      RoundCase{"LateReplyThenTheSameAgainStaysLost",
                                Sending::Sent,
                                {reply(kGateway, 10, 950 * kMs), reply(kGateway, 10, 960 * kMs)},
                                Outcome::Lost,
                                0},
                      RoundCase{"NoReplyIsLost", Sending::Sent, {}, Outcome::Lost, 0},
                      RoundCase{"LateReplyToAnEarlierRoundIsLost",
                                Sending::Sent,
                                {reply(kGateway, 9, 2 * kMs)},
                                Outcome::Lost,
                                0},
                      RoundCase{"ReplyFromAnotherHostIsLost",
                                Sending::Sent,
                                {reply(kLastAddress, 10, 2 * kMs)},
                                Outcome::Lost,
                                0},
                      RoundCase{"DuplicateReplyKeepsTheFirst",
                                Sending::Sent,
                                {reply(kGateway, 10, 2 * kMs), reply(kGateway, 10, 7 * kMs)},
                                Outcome::Answered,
                                2},
                      RoundCase{"NotSentStaysNotSentWhateverComes",
                                Sending::NotSent,
                                {reply(kGateway, 10, 2 * kMs), reply(kGateway, 0, 2 * kMs)},
                                Outcome::NotSent,
                                0},
                      RoundCase{"LostOnTheWayOutStaysLost",
                                Sending::LostOnTheWayOut,
                                {reply(kGateway, 10, 2 * kMs), reply(kGateway, 0, 2 * kMs)},
                                Outcome::Lost,
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SideEchoRoundTest, EachEchoIsMatchedToItsOwnReplyEvenToTheSameHost) {
  // The gateway is also the target's last address: two echoes to one host, told apart by
  // their sequences.
  SideEchoRound round;
  round.sent(Echo::Gateway, kGateway, 10, sentMoment());
  round.sent(Echo::LastAddress, kGateway, 11, sentMoment());
  // The second echo is answered first, so order of arrival can't stand in for matching by
  // sequence.
  EXPECT_TRUE(round.replyCame(reply(kGateway, 11, 1 * kMs)));
  EXPECT_EQ(round.judged().lastAddress, Outcome::Answered);
  // Lost means no more than unanswered so far. judged() does not close the round, so the later
  // reply still turns this into Answered.
  EXPECT_EQ(round.judged().gateway, Outcome::Lost);
  EXPECT_TRUE(round.replyCame(reply(kGateway, 10, 6 * kMs)));
  EXPECT_EQ(round.judged().gateway, Outcome::Answered);
  EXPECT_EQ(round.judged().gatewayRoundTripMs, 6u);
}

TEST(SideEchoRoundTest, WallClockStepFallsBackOnTheMonotonicReading) {
  SideEchoRound round;
  round.sent(Echo::Gateway, kGateway, 10, sentMoment());
  platform::ReceivedEchoReply stepped = reply(kGateway, 10, 0);
  // The stamp now lies 3.6e12 ns before the send, which would make the round trip negative. The
  // monotonic difference of 12 ms is taken instead, since setting the wall clock does not move it.
  stepped.receivedRealtimeNs = kSentRealtimeNs - 3600'000 * kMs;  // the clock went back an hour
  stepped.readMonotonicNs = kSentMonotonicNs + 12 * kMs;
  round.replyCame(stepped);
  EXPECT_EQ(round.judged().gatewayRoundTripMs, 12u);
}

struct SendErrorCase {
  const char* name;
  int error;
  Outcome expected;
};
void PrintTo(const SendErrorCase& errorCase, std::ostream* out) {
  *out << errorCase.name;
}

class SideEchoSendError : public ::testing::TestWithParam<SendErrorCase> {};

TEST_P(SideEchoSendError, MeansNotSentOrLost) {
  EXPECT_EQ(sideEchoOutcomeOfSendError(GetParam().error), GetParam().expected);
}

// Two similar errors fall on different sides. ENETUNREACH means there is no route, so the echo
// counts as not sent, while EHOSTUNREACH is what Linux reports when a neighbour does not answer
// address resolution, and that counts as lost. Full queues and buffers count as lost too.
INSTANTIATE_TEST_SUITE_P(
    Errors, SideEchoSendError,
    ::testing::Values(SendErrorCase{"NoRouteIsNotSent", ENETUNREACH, Outcome::NotSent},
                      SendErrorCase{"LinkDownIsNotSent", ENETDOWN, Outcome::NotSent},
                      SendErrorCase{"FirewallIsNotSent", EPERM, Outcome::NotSent},
                      SendErrorCase{"NeighbourSilentIsLost", EHOSTUNREACH, Outcome::Lost},
                      SendErrorCase{"QueueFullIsLost", ENOBUFS, Outcome::Lost},
                      SendErrorCase{"SocketBufferFullIsLost", EAGAIN, Outcome::Lost}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::probe
