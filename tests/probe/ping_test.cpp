/*
 * Drives a TPing against a fake platform and checks how its settings and events pass to and from
 * the echo engine, how host lookups end, and what its destruction gives back. SetUp wires
 * OnDnsLookupDone to two vectors, which most lookup tests read after steering the fake. A name is
 * looked up in two stages: the fake answers at once or on releaseLookups, and the answer then
 * waits in the Qt event queue until deliverQueuedAnswers. Dotted addresses, CancelLookup and
 * destruction skip the queue and raise the event inside the call.
 */
#include "probe/ping.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_errors.h"
#include "tests/support/fake_probe_platform.h"

namespace kvz::probe {
namespace {

using kvz::testing::FakeProbePlatform;

// A single pass may leave events queued that its own handlers posted; the second pass takes them
// up. Tests also call this where nothing should arrive, to show that an answer stays away for good
// and is not merely still waiting.
void deliverQueuedAnswers() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// A component on the fake platform, with every lookup outcome recorded.
class PingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.setHostAddress("host.test", "192.0.2.10");
    fake.setHostAddress("other.test", "192.0.2.11");
    // No Qt parent, so the unique_ptr is the sole owner and a test can destroy the component with
    // reset().
    ping = std::make_unique<TPing>(nullptr, fake.platform());
    // The check on sender holds only while the pointer is set. unique_ptr::reset() stores null
    // before it deletes, so a test that expects the event during reset() installs its own handler.
    ping->OnDnsLookupDone = [this](TPing* sender, std::uint16_t error) {
      EXPECT_EQ(sender, ping.get());
      done.push_back(error);
      resultAtDone.push_back(sender->LookupResult());
    };
  }

  // Declared before the component: its destruction may still raise OnDnsLookupDone.
  FakeProbePlatform fake;
  // Each recorded event adds one entry here and one to resultAtDone, so equal indexes belong to
  // the same event. Error 0 stands for success.
  std::vector<std::uint16_t> done;
  // Read inside the handler, which proves that LookupResult is already filled in when the event is
  // raised and not just some time later.
  std::vector<std::string> resultAtDone;
  std::unique_ptr<TPing> ping;
};

TEST_F(PingTest, FreshComponentShowsTheEngineSettings) {
  EXPECT_EQ(ping->Size(), 56);
  EXPECT_EQ(ping->TTL(), 64);
  EXPECT_EQ(ping->Timeout(), 4000);
  EXPECT_EQ(ping->Flags(), 0);
  EXPECT_EQ(ping->Address(), "");
  EXPECT_EQ(ping->LookupResult(), "");
  EXPECT_EQ(ping->LookupRequest(), 0u);
  // Comparing the bytes of the whole struct also covers a field added to IcmpEchoReply later,
  // without a new line here.
  const platform::IcmpEchoReply zero{};
  const platform::IcmpEchoReply last = ping->LastReply();
  EXPECT_EQ(std::memcmp(&last, &zero, sizeof zero), 0);
}

TEST_F(PingTest, PropertiesReachTheEngine) {
  ping->setAddress("10.0.0.3");
  ping->setSize(10);
  ping->setTimeout(1000);
  // Too large for the one-byte field of the echo options: the property still reads 300, while the
  // echo goes out with 300 - 256 = 44.
  ping->setTTL(300);
  ping->setFlags(2);
  EXPECT_EQ(ping->Address(), "10.0.0.3");
  EXPECT_EQ(ping->Size(), 10);
  EXPECT_EQ(ping->Timeout(), 1000);
  EXPECT_EQ(ping->TTL(), 300);
  EXPECT_EQ(ping->Flags(), 2);
  // SendEcho finishes the whole exchange before it returns, so the reply must be queued first and
  // LastReply can be read right after.
  fake.queueReply(17);
  EXPECT_EQ(ping->SendEcho(), 1);
  const auto& call = fake.echoCalls().back();
  EXPECT_EQ(fake.lastEchoDestination(), "10.0.0.3");
  EXPECT_EQ(call.requestSize, 10);
  EXPECT_EQ(call.timeoutMs, 1000u);
  EXPECT_EQ(call.options.Ttl, 44);
  EXPECT_EQ(call.options.Flags, 2);
  EXPECT_EQ(ping->LastReply().RoundTripTime, 17u);
}

TEST_F(PingTest, EngineEventsArePassedOnWithTheComponentAsSender) {
  std::vector<std::string> events;
  TICMP* engineSeen = nullptr;
  ping->OnEchoRequest = [&](TPing* sender, TICMP* icmp) {
    EXPECT_EQ(sender, ping.get());
    engineSeen = icmp;
    events.push_back("request");
  };
  // LastReply is updated before this event is raised, which is why the handler can already read
  // the round trip of 42 from sender.
  ping->OnEchoReply = [&](TPing* sender, TICMP* icmp, std::int32_t status) {
    EXPECT_EQ(sender, ping.get());
    EXPECT_EQ(icmp, engineSeen);
    events.push_back("reply:" + std::to_string(status) + ":" +
                     std::to_string(sender->LastReply().RoundTripTime));
  };
  ping->OnDisplay = [&](TPing* sender, TICMP* icmp, const std::string& msg) {
    EXPECT_EQ(sender, ping.get());
    EXPECT_NE(icmp, nullptr);
    events.push_back("display:" + msg);
  };
  fake.queueReply(42);
  ping->setAddress("10.0.0.4");
  ping->SendEcho();
  // The fake has no address for this name. The echo stops before it is requested, so the expected
  // list gains two display lines but no second request or reply.
  ping->setAddress("no.such.test");
  ping->SendEcho();
  // Without this, an engine pointer that was null in both events would pass the comparison in
  // OnEchoReply.
  EXPECT_NE(engineSeen, nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"request", "reply:1:42",
                                              "display:Unable to resolve no.such.test",
                                              "display:Invalid host address"}));
}

struct DottedCase {
  const char* name;
  std::string text;
  std::string result;
};

class PingDottedLookup : public PingTest, public ::testing::WithParamInterface<DottedCase> {};

// A dotted text needs no resolver: the event comes during LookupHost, no lookup starts and no
// handle is left pending. The queue is drained at the end to show that no second event follows.
TEST_P(PingDottedLookup, AnswersBeforeLookupHostReturns) {
  ping->LookupHost(GetParam().text);
  EXPECT_EQ(done, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(resultAtDone, (std::vector<std::string>{GetParam().result}));
  EXPECT_EQ(ping->LookupResult(), GetParam().result);
  EXPECT_EQ(fake.lookupsStarted(), 0);
  EXPECT_EQ(ping->LookupRequest(), 0u);
  deliverQueuedAnswers();
  EXPECT_EQ(done.size(), 1u);
}

// With three parts the last one fills two bytes: 257 = 1 * 256 + 1, which gives .1.1. A leading
// zero makes a part octal, so 010 is 8. The result is written back as four decimal parts.
INSTANTIATE_TEST_SUITE_P(Texts, PingDottedLookup,
                         ::testing::Values(DottedCase{"Canonical", "192.168.1.1", "192.168.1.1"},
                                           DottedCase{"ShortForm", "192.168.257", "192.168.1.1"},
                                           DottedCase{"Octal", "010.0.0.1", "8.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fake answers at once, yet the handler does not run until events are processed. For a name,
// LookupHost thus returns with the request handle set and the result still empty.
TEST_F(PingTest, NameIsAnsweredThroughTheEventLoop) {
  ping->LookupHost("host.test");
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(ping->LookupResult(), "");
  EXPECT_NE(ping->LookupRequest(), 0u);
  EXPECT_EQ(fake.lastLookupName(), "host.test");
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(resultAtDone, (std::vector<std::string>{"192.0.2.10"}));
  EXPECT_EQ(ping->LookupRequest(), 0u);
}

// The dotted text leaves a result in place at once, so there is something to clear. The second
// lookup is still pending at the end, so the component is also destroyed in the middle of a
// lookup.
TEST_F(PingTest, LookupHostEmptiesTheResultFirst) {
  ping->LookupHost("10.0.0.1");
  EXPECT_EQ(ping->LookupResult(), "10.0.0.1");
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  EXPECT_EQ(ping->LookupResult(), "");
}

// Replacing a lookup cancels the old one on the platform but raises no 10004 for it, unlike
// CancelLookup. The two calls therefore give one event, with the second name's address.
TEST_F(PingTest, SecondLookupAbandonsTheFirstSilently) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  ping->LookupHost("other.test");
  EXPECT_EQ(fake.cancelsRequested(), 1);
  fake.releaseLookups();
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(resultAtDone, (std::vector<std::string>{"192.0.2.11"}));
}

TEST_F(PingTest, AbandoningAnAnsweredButUndeliveredLookupDropsItsAnswer) {
  ping->LookupHost("host.test");  // answered at once, still queued
  // The first answer already sits in the event queue at this point. If it still got through,
  // resultAtDone would begin with 192.0.2.10.
  ping->LookupHost("other.test");
  deliverQueuedAnswers();
  EXPECT_EQ(resultAtDone, (std::vector<std::string>{"192.0.2.11"}));
}

TEST_F(PingTest, LateAnswerOfAnAbandonedLookupChangesNothing) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  fake.failCancel(platform::kWsaEinval);  // the platform keeps the first lookup going
  // A refused cancel does not keep LookupHost from starting the new lookup, whereas CancelLookup
  // throws in that case.
  ping->LookupHost("other.test");
  fake.failCancel(0);
  // Read before delivery, which sets LookupRequest back to 0. A nonzero value shows that the
  // second lookup was really started.
  const platform::RequestHandle second = ping->LookupRequest();
  fake.releaseLookups();  // both answer; the first one's answer is stale
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(resultAtDone, (std::vector<std::string>{"192.0.2.11"}));
  EXPECT_NE(second, 0u);
}

struct FailedNameCase {
  const char* name;
  // The resolver error the fake answers with; it must reach OnDnsLookupDone unchanged.
  std::uint16_t error;
};

class PingFailedName : public PingTest, public ::testing::WithParamInterface<FailedNameCase> {};

TEST_P(PingFailedName, EndsWithTheSocketErrorAndNoResult) {
  fake.setHostError("bad.test", GetParam().error);
  ping->LookupHost("bad.test");
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{GetParam().error}));
  EXPECT_EQ(ping->LookupResult(), "");
}

INSTANTIATE_TEST_SUITE_P(Errors, PingFailedName,
                         ::testing::Values(FailedNameCase{"HostNotFound", 11001},
                                           FailedNameCase{"TryAgain", 11002},
                                           FailedNameCase{"NoRecovery", 11003},
                                           FailedNameCase{"NoData", 11004}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither an address nor an error is set for this name, so the fake's own answer for an unknown
// name comes through the same queued path.
TEST_F(PingTest, UnknownNameIsHostNotFound) {
  ping->LookupHost("unknown.test");
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{11001}));
}

// The host entry of an answer must fit 1025 bytes laid out as a hostent: on a 64-bit system the
// record (32 bytes), an empty alias list (8), one address and its list (4 + 16) and the name's
// NUL leave 964 bytes for the name.
struct EntrySizeCase {
  const char* name;
  // With 965 the entry takes 32 + 8 + 4 + 16 + 965 + 1 = 1026 bytes, one too many, and the lookup
  // ends with 10055 and an empty result instead of a shortened name.
  std::size_t nameLength;
  std::uint16_t error;
};

class PingAnswerSize : public PingTest, public ::testing::WithParamInterface<EntrySizeCase> {};

TEST_P(PingAnswerSize, MustFitTheLookupBuffer) {
  const std::string longName(GetParam().nameLength, 'a');
  fake.setHostAddress(longName, "192.0.2.12");
  ping->LookupHost(longName);
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{GetParam().error}));
  EXPECT_EQ(ping->LookupResult(), GetParam().error == 0 ? "192.0.2.12" : "");
}

INSTANTIATE_TEST_SUITE_P(Names, PingAnswerSize,
                         ::testing::Values(EntrySizeCase{"LongestThatFits", 964, 0},
                                           EntrySizeCase{"OneByteTooLong", 965, 10055},
                                           EntrySizeCase{"FarTooLong", 1100, 10055}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start that the platform refuses is reported by the exception alone: no event follows, even
// after the queue is drained, and no handle stays behind.
TEST_F(PingTest, RefusedStartRaisesAndLeavesTheComponentIdle) {
  fake.failLookupStart(platform::kWsaSysNotReady);
  try {
    ping->LookupHost("host.test");
    // FAIL records the failure and returns from the test body, so the checks after the catch block
    // are not reached without an exception.
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "host.test: can't start DNS lookup, error #10091");
  }
  EXPECT_EQ(ping->LookupRequest(), 0u);
  EXPECT_EQ(ping->LookupResult(), "");
  deliverQueuedAnswers();
  EXPECT_TRUE(done.empty());
}

// With no handle pending there is nothing to end, so the platform is not asked and no event is
// raised. A caller may cancel without checking first.
TEST_F(PingTest, CancelWithNothingPendingDoesNothing) {
  ping->CancelLookup();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(fake.cancelsRequested(), 0);
}

TEST_F(PingTest, CancelOfAPendingLookupEndsItWith10004) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  ping->CancelLookup();
  // Raised inside CancelLookup, before any event is processed. The answer released afterwards must
  // not add a second event, since this lookup has already ended.
  EXPECT_EQ(done, (std::vector<std::uint16_t>{10004}));
  EXPECT_EQ(ping->LookupResult(), "");
  EXPECT_EQ(ping->LookupRequest(), 0u);
  fake.releaseLookups();
  deliverQueuedAnswers();
  EXPECT_EQ(done.size(), 1u);
}

TEST_F(PingTest, CancelBeforeTheQueuedAnswerIsDeliveredSuppressesIt) {
  ping->LookupHost("host.test");  // answer already posted
  // The address is already on its way, yet the cancel wins: 10004 is the sole event and the
  // address is not stored.
  ping->CancelLookup();
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{10004}));
  EXPECT_EQ(ping->LookupResult(), "");
}

TEST_F(PingTest, RefusedCancelRaisesAndKeepsTheLookupPending) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  // Kept to show that the failed cancel leaves the very same lookup pending, which then ends
  // normally with 0 once its answer is released.
  const platform::RequestHandle pending = ping->LookupRequest();
  fake.failCancel(platform::kWsaEinval);
  try {
    ping->CancelLookup();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "WSACancelAsyncRequest failed, error #10022");
  }
  EXPECT_EQ(ping->LookupRequest(), pending);
  EXPECT_TRUE(done.empty());
  fake.failCancel(0);
  fake.releaseLookups();
  deliverQueuedAnswers();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{0}));
}

TEST_F(PingTest, DestructionWhileIdleRaisesNothingAndReleasesEverything) {
  ping.reset();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
  EXPECT_EQ(fake.modulesLoaded(), 0);
  EXPECT_EQ(fake.socketStartups(), 0);
}

TEST_F(PingTest, DestructionWithAPendingLookupRaises10004WhileTheEngineStillWorks) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  // Starts at -1 so that a handler that never ran can't be mistaken for an echo with 0 replies.
  std::int32_t echoDuringEvent = -1;
  // Works through sender because ping already holds null during reset(). The echo succeeds because
  // the event comes before the engine is taken down; the opposite order would break handlers that
  // send from here.
  ping->OnDnsLookupDone = [&](TPing* sender, std::uint16_t error) {
    done.push_back(error);
    sender->setAddress("10.0.0.5");
    echoDuringEvent = sender->SendEcho();
  };
  ping.reset();
  EXPECT_EQ(done, (std::vector<std::uint16_t>{10004}));
  EXPECT_EQ(echoDuringEvent, 1);
  EXPECT_EQ(fake.lastEchoDestination(), "10.0.0.5");
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
}

TEST_F(PingTest, DestructionStillReleasesWhenTheCancelIsRefused) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  fake.failCancel(platform::kWsaEinval);
  // The destructor can't report the refusal as CancelLookup does, because an exception leaving a
  // destructor normally ends the program. It raises no event and still closes the ICMP handle.
  ping.reset();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
  EXPECT_EQ(fake.socketStartups(), 0);
  fake.failCancel(0);
  fake.releaseLookups();  // the answer finds no component: dropped
  // Proves that an answer was really posted, so the empty list below comes from dropping it and
  // not from nothing having been sent.
  EXPECT_EQ(fake.answersQueued(), 1);
  deliverQueuedAnswers();
  EXPECT_TRUE(done.empty());
}

TEST_F(PingTest, DestructionStillReleasesWhenTheHandlerThrows) {
  fake.setAnswerImmediately(false);
  ping->LookupHost("host.test");
  // Thrown while the destructor runs, so it has to be caught there; otherwise std::terminate would
  // end the test program.
  ping->OnDnsLookupDone = [](TPing*, std::uint16_t) { throw std::runtime_error("handler"); };
  ping.reset();
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
}

TEST_F(PingTest, LookupDoneHandlerCanSendTheEchoAtOnce) {
  std::vector<std::string> events;
  ping->OnDnsLookupDone = [&](TPing* sender, std::uint16_t error) {
    events.push_back("done:" + std::to_string(error));
    sender->setAddress(sender->LookupResult());
    sender->SendEcho();
    events.push_back("sent");
  };
  ping->OnEchoReply = [&](TPing*, TICMP*, std::int32_t status) {
    events.push_back("reply:" + std::to_string(status));
  };
  ping->LookupHost("host.test");
  deliverQueuedAnswers();
  // The reply stands before "sent" because SendEcho raises OnEchoReply before it returns, nested
  // inside the lookup handler.
  EXPECT_EQ(events, (std::vector<std::string>{"done:0", "reply:1", "sent"}));
  EXPECT_EQ(fake.lastEchoDestination(), "192.0.2.10");
}

TEST_F(PingTest, ComponentIsOwnedThroughQtParenting) {
  auto owner = std::make_unique<QObject>();
  // The raw pointer can be dropped because a QObject deletes its children. The count of 2 includes
  // the fixture's component, which stays when owner goes.
  new TPing(owner.get(), fake.platform());
  EXPECT_EQ(fake.icmpHandlesOpen(), 2);
  owner.reset();
  EXPECT_EQ(fake.icmpHandlesOpen(), 1);
}

// A plain TEST, because the fixture's SetUp would create a component before the failure could be
// set.
TEST(PingCreation, EngineFailureLeavesNoComponent) {
  FakeProbePlatform fake;
  fake.failIcmpCreateFile(platform::kErrorAccessDenied);
  QObject owner;
  // When the constructor throws, the finished QObject base is destroyed and takes itself off
  // owner's children, so owner can't later delete a half-built component.
  EXPECT_THROW(TPing(&owner, fake.platform()), TICMPException);
  EXPECT_TRUE(owner.children().isEmpty());
  EXPECT_EQ(fake.socketStartups(), 0);
  EXPECT_EQ(fake.modulesLoaded(), 0);
}

}  // namespace
}  // namespace kvz::probe
