/*
 * Runs the echo engine against a fake platform that counts acquired resources, records each echo
 * call and plays back queued replies. A send first resolves the address if that is still needed,
 * then raises OnEchoRequest, sends with the settings as they are by then, stores the reply and
 * raises OnEchoReply. An address that cannot be used ends the send before the request event, with
 * texts through OnDisplay instead. Each test makes its fake before its engine, so the fake is
 * still there when the engine gives its resources back.
 */
#include "probe/icmp_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform_errors.h"
#include "tests/support/fake_probe_platform.h"

namespace kvz::probe {
namespace {

using kvz::testing::FakeProbePlatform;

const std::string kSignature = TICMP::kSignature;

// Records the engine's events in the order they come.
struct EventLog {
  std::vector<std::string> events;
  // The handlers keep a pointer to this log, so it must stay alive and in place while the engine
  // can raise events. Handlers set earlier are replaced.
  void attach(TICMP& engine) {
    engine.OnDisplay = [this](TICMP*, const std::string& msg) {
      events.push_back("display:" + msg);
    };
    engine.OnEchoRequest = [this](TICMP*) { events.push_back("request"); };
    engine.OnEchoReply = [this](TICMP*, std::int32_t status) {
      events.push_back("reply:" + std::to_string(status));
    };
  }
};

TEST(IcmpEngine, FreshEngineHasTheInitialSettings) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  EXPECT_EQ(engine.Size(), 56);
  EXPECT_EQ(engine.TTL(), 64);
  EXPECT_EQ(engine.Timeout(), 4000);
  EXPECT_EQ(engine.Flags(), 0);
  EXPECT_EQ(engine.Address(), "");
  EXPECT_FALSE(engine.AddressResolved());
  EXPECT_EQ(engine.LastErrorCode(), 0);
  const platform::IcmpEchoReply zero{};
  // Compares the whole record byte by byte, so a field left unset would show up too.
  EXPECT_EQ(std::memcmp(&engine.LastReply(), &zero, sizeof zero), 0);
}

TEST(IcmpEngine, SignatureIs45PrintableCharacters) {
  ASSERT_EQ(kSignature.size(), 45u);
  for (char c : kSignature) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
}

TEST(IcmpEngine, HoldsItsResourcesForItsLifeAndReleasesThemAll) {
  FakeProbePlatform fake;
  {
    TICMP engine(fake.platform());
    EXPECT_EQ(fake.socketStartups(), 1);
    EXPECT_EQ(fake.modulesLoaded(), 1);
    EXPECT_EQ(fake.icmpHandlesOpen(), 1);
    TICMP second(fake.platform());  // every engine acquires its own
    EXPECT_EQ(fake.socketStartups(), 2);
    EXPECT_EQ(fake.modulesLoaded(), 2);
    EXPECT_EQ(fake.icmpHandlesOpen(), 2);
  }
  // socketStartups() falls back to zero, so it tells how many are still open, while
  // socketCleanups() keeps counting up to the two engines made.
  EXPECT_EQ(fake.socketStartups(), 0);
  EXPECT_EQ(fake.socketCleanups(), 2);
  EXPECT_EQ(fake.modulesLoaded(), 0);
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
}

struct ConstructionFailure {
  const char* name;
  // Runs before the engine is built, because the constructor is what acquires everything.
  std::function<void(FakeProbePlatform&)> arrange;
  const char* message;
  int cleanups;  // the socket library is cleaned up only when it had started
};

class IcmpEngineConstruction : public ::testing::TestWithParam<ConstructionFailure> {};

TEST_P(IcmpEngineConstruction, FailsWithItsMessageAndLeavesNothingAcquired) {
  FakeProbePlatform fake;
  GetParam().arrange(fake);
  try {
    TICMP engine(fake.platform());
    FAIL() << "the engine was made";
  } catch (const TICMPException& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
  EXPECT_EQ(fake.socketStartups(), 0);
  // The balance of zero alone would not tell a start undone from a start that failed. The cleanup
  // count does: 0 when the socket library never started, 1 when a later step failed.
  EXPECT_EQ(fake.socketCleanups(), GetParam().cleanups);
  EXPECT_EQ(fake.modulesLoaded(), 0);
  EXPECT_EQ(fake.icmpHandlesOpen(), 0);
}

// The cases follow the order of acquisition, so each one fails with all earlier steps already done
// and in need of undoing.
INSTANTIATE_TEST_SUITE_P(
    EachStep, IcmpEngineConstruction,
    ::testing::Values(
        ConstructionFailure{"SocketLibraryDoesNotStart",
                            [](FakeProbePlatform& f) { f.failSocketStartup(10091); },
                            "Error initialising Winsock", 0},
        ConstructionFailure{"ModuleDoesNotLoad",
                            [](FakeProbePlatform& f) { f.failModuleLoad(true); },
                            "Unable to register icmp.dll", 1},
        ConstructionFailure{"CreateFileMissing",
                            [](FakeProbePlatform& f) { f.removeEntryPoint("IcmpCreateFile"); },
                            "Error loading dll functions", 1},
        ConstructionFailure{"CloseHandleMissing",
                            [](FakeProbePlatform& f) { f.removeEntryPoint("IcmpCloseHandle"); },
                            "Error loading dll functions", 1},
        ConstructionFailure{"SendEchoMissing",
                            [](FakeProbePlatform& f) { f.removeEntryPoint("IcmpSendEcho"); },
                            "Error loading dll functions", 1},
        ConstructionFailure{"NoPingHandle", [](FakeProbePlatform& f) { f.failIcmpCreateFile(5); },
                            "Unable to get ping handle", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpEngine, LooksUpAllThreeEntryPointsBeforeTestingAny) {
  FakeProbePlatform fake;
  fake.removeEntryPoint("IcmpCreateFile");
  EXPECT_THROW(TICMP engine(fake.platform()), TICMPException);
  // The first entry point is the missing one, yet the other two are still asked for before the
  // constructor throws.
  EXPECT_EQ(fake.entryPointLookups(), 3);
}

struct PayloadCase {
  const char* name;
  std::int32_t size;
  std::uint16_t announced;
  std::string payload;  // empty: no data at all
  // The clamped payload size plus 28 bytes for the reply record, so 56 gives 84 and an empty
  // payload still gives 28.
  std::uint32_t replySize;
};

class IcmpEnginePayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(IcmpEnginePayload, SignatureThenSpacesAndAReplyBufferOneRecordLarger) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.1");
  engine.setSize(GetParam().size);
  engine.SendEcho();
  ASSERT_EQ(fake.echoCalls().size(), 1u);
  const auto& call = fake.echoCalls().back();
  EXPECT_EQ(call.requestSize, GetParam().announced);
  EXPECT_EQ(call.replySize, GetParam().replySize);
  if (GetParam().payload.empty()) {
    // An empty payload must go out as a null pointer, not merely as a size of 0.
    EXPECT_TRUE(call.requestDataNull);
  } else {
    ASSERT_EQ(call.requestData.size(), GetParam().payload.size());
    EXPECT_EQ(std::string(call.requestData.begin(), call.requestData.end()), GetParam().payload);
  }
}

// For 56 the 45 signature characters are followed by 11 spaces, and for 10 the signature is cut
// short. A size of -5 counts as 0, and 70000 is held at 65535, the most a 16-bit size can carry,
// which makes the reply buffer 65563 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IcmpEnginePayload,
    ::testing::Values(PayloadCase{"Default56", 56, 56, kSignature + std::string(11, ' '), 84},
                      PayloadCase{"Empty", 0, 0, "", 28},
                      PayloadCase{"ShorterThanTheSignature", 10, 10, kSignature.substr(0, 10), 38},
                      PayloadCase{"ExactlyTheSignature", 45, 45, kSignature, 73},
                      PayloadCase{"NegativeSendsNothing", -5, 0, "", 28},
                      PayloadCase{"AboveSixteenBitsIsClamped", 70000, 65535,
                                  kSignature + std::string(65535 - 45, ' '), 65535 + 28}),
    [](const auto& info) { return std::string(info.param.name); });

struct OptionCase {
  const char* name;
  std::int32_t ttl;
  std::int32_t flags;
  std::uint8_t sentTtl;
  std::uint8_t sentFlags;
};

class IcmpEngineOptions : public ::testing::TestWithParam<OptionCase> {};

// Unlike the payload size, these values are cut and not clamped.
TEST_P(IcmpEngineOptions, OnlyTheLowEightBitsAreSent) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.1");
  engine.setTTL(GetParam().ttl);
  engine.setFlags(GetParam().flags);
  engine.setTimeout(1000);
  engine.SendEcho();
  const auto& call = fake.echoCalls().back();
  EXPECT_EQ(call.options.Ttl, GetParam().sentTtl);
  EXPECT_EQ(call.options.Flags, GetParam().sentFlags);
  EXPECT_EQ(call.options.Tos, 0);
  EXPECT_EQ(call.options.OptionsSize, 0);
  EXPECT_EQ(call.options.OptionsData, 0u);
  EXPECT_EQ(call.timeoutMs, 1000u);
}

// 300 is 256 + 44, so 44 is sent. -1 has all bits set and becomes 255, and 0x1FF loses its ninth
// bit and becomes 0xFF.
INSTANTIATE_TEST_SUITE_P(Values, IcmpEngineOptions,
                         ::testing::Values(OptionCase{"Defaults", 64, 0, 64, 0},
                                           OptionCase{"Ttl300Is44", 300, 0, 44, 0},
                                           OptionCase{"NegativeTtl", -1, 0, 255, 0},
                                           OptionCase{"DontFragment", 64, 2, 64, 2},
                                           OptionCase{"WideFlags", 64, 0x1FF, 64, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpEngine, RequestThenReplyWithLastReplyAlreadyUpdated) {
  FakeProbePlatform fake;
  fake.queueReply(23);
  TICMP engine(fake.platform());
  EventLog log;
  log.attach(engine);
  std::uint32_t seenRoundTrip = 0;
  TICMP* seenSender = nullptr;
  // Keeps the log's handler so that the wrapper below can look at the engine first and then still
  // record the event.
  auto record = engine.OnEchoReply;
  engine.OnEchoReply = [&](TICMP* sender, std::int32_t status) {
    seenSender = sender;
    // Read inside the handler: the 23 ms seen here prove that the reply was stored before the
    // event was raised.
    seenRoundTrip = sender->LastReply().RoundTripTime;
    record(sender, status);
  };
  engine.setAddress("10.0.0.2");
  EXPECT_EQ(engine.SendEcho(), 1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"request", "reply:1"}));
  EXPECT_EQ(seenSender, &engine);
  EXPECT_EQ(seenRoundTrip, 23u);
  EXPECT_EQ(engine.LastErrorCode(), 0);
  EXPECT_EQ(fake.lastEchoDestination(), "10.0.0.2");
}

TEST(IcmpEngine, TimeOutGivesAReplyEventWithStatusZero) {
  FakeProbePlatform fake;
  fake.queueNoReply();
  TICMP engine(fake.platform());
  EventLog log;
  log.attach(engine);
  engine.setAddress("10.0.0.2");
  EXPECT_EQ(engine.SendEcho(), 0);
  // A time-out still raises the reply event, so handlers must check the status and not take the
  // event itself for an answer.
  EXPECT_EQ(log.events, (std::vector<std::string>{"request", "reply:0"}));
  EXPECT_EQ(engine.LastErrorCode(), std::int32_t(platform::kIpReqTimedOut));
  EXPECT_EQ(engine.LastReply().Status, platform::kIpReqTimedOut);
}

TEST(IcmpEngine, AnIcmpErrorIsNoReply) {
  FakeProbePlatform fake;
  fake.queueIcmpError(platform::kIpDestHostUnreachable);
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.2");
  // Something did come back, but only a successful status counts as a reply. The ICMP status
  // becomes the last error code.
  EXPECT_EQ(engine.SendEcho(), 0);
  EXPECT_EQ(engine.LastReply().Status, platform::kIpDestHostUnreachable);
  EXPECT_EQ(engine.LastErrorCode(), std::int32_t(platform::kIpDestHostUnreachable));
}

TEST(IcmpEngine, ChangesMadeByTheRequestHandlerApplyToThisRequest) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.2");
  // The options and the timeout must be read after this handler returns. Were they gathered before
  // the event, the call would carry the old 64, 0 and 4000.
  engine.OnEchoRequest = [](TICMP* sender) {
    sender->setTTL(7);
    sender->setFlags(2);
    sender->setTimeout(250);
  };
  engine.SendEcho();
  const auto& call = fake.echoCalls().back();
  EXPECT_EQ(call.options.Ttl, 7);
  EXPECT_EQ(call.options.Flags, 2);
  EXPECT_EQ(call.timeoutMs, 250u);
}

TEST(IcmpEngine, DottedAddressNeedsNoLookupAndIsReusedUntilItChanges) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.2");
  engine.SendEcho();
  EXPECT_TRUE(engine.AddressResolved());
  EXPECT_EQ(engine.ResolvedName(), "10.0.0.2");
  EXPECT_EQ(engine.DottedAddress(), "10.0.0.2");
  // Setting the same text again keeps the resolved address, while a different text drops it and
  // the next send resolves anew.
  engine.setAddress("10.0.0.2");
  EXPECT_TRUE(engine.AddressResolved());
  engine.setAddress("10.0.0.1");
  EXPECT_FALSE(engine.AddressResolved());
  engine.SendEcho();
  EXPECT_EQ(fake.lastEchoDestination(), "10.0.0.1");
  EXPECT_EQ(fake.blockingLookups(), 0);
}

TEST(IcmpEngine, ShortDottedFormIsKeptAsResolvedName) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  // In the short form the last number fills all the remaining bytes, so 10.1 means 10.0.0.1. The
  // name keeps the text as typed.
  engine.setAddress("10.1");
  engine.SendEcho();
  EXPECT_EQ(engine.ResolvedName(), "10.1");
  EXPECT_EQ(engine.DottedAddress(), "10.0.0.1");
  EXPECT_EQ(fake.lastEchoDestination(), "10.0.0.1");
}

TEST(IcmpEngine, ResolvedNameIsLookedUpOnceEvenWhenEchoesFail) {
  FakeProbePlatform fake;
  fake.setHostAddress("router.test", "192.0.2.7");
  fake.setDefaultNoReply();
  TICMP engine(fake.platform());
  engine.setAddress("router.test");
  engine.SendEcho();
  engine.SendEcho();
  // The resolution is kept although both echoes failed: an unanswered host is no reason to look
  // its name up again.
  EXPECT_EQ(fake.blockingLookups(), 1);
  EXPECT_EQ(engine.ResolvedName(), "router.test");
  EXPECT_EQ(engine.DottedAddress(), "192.0.2.7");
  EXPECT_EQ(fake.lastEchoDestination(), "192.0.2.7");
  engine.setAddress("Router.test");  // case matters
  // Setting this after setAddress() is early enough, because the lookup waits for SendEcho().
  fake.setHostAddress("Router.test", "192.0.2.8");
  engine.SendEcho();
  EXPECT_EQ(fake.blockingLookups(), 2);
  EXPECT_EQ(fake.lastEchoDestination(), "192.0.2.8");
}

struct UnresolvableCase {
  const char* name;
  std::string address;
};

class IcmpEngineUnresolvable : public ::testing::TestWithParam<UnresolvableCase> {};

// The log holds no "request" entry, so the request event is raised only once there is an address
// to send to.
TEST_P(IcmpEngineUnresolvable, ReportsBothTextsSendsNothingAndTriesAgainNextTime) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  EventLog log;
  log.attach(engine);
  engine.setAddress(GetParam().address);
  EXPECT_EQ(engine.SendEcho(), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"display:Unable to resolve " + GetParam().address,
                                                  "display:Invalid host address"}));
  EXPECT_EQ(engine.LastErrorCode(), std::int32_t(platform::kIpBadDestination));
  EXPECT_FALSE(engine.AddressResolved());
  EXPECT_EQ(fake.echoesSent(), 0);
  engine.SendEcho();
  // A failed lookup is not remembered, so the second send asks again.
  EXPECT_EQ(fake.blockingLookups(), 2);
}

// The all-ones address is also the value that means failure when dotted text is parsed, so it goes
// to the name lookup like an unknown name. Empty text is looked up as well.
INSTANTIATE_TEST_SUITE_P(Texts, IcmpEngineUnresolvable,
                         ::testing::Values(UnresolvableCase{"UnknownName", "nowhere.test"},
                                           UnresolvableCase{"EmptyText", ""},
                                           UnresolvableCase{"LimitedBroadcast", "255.255.255.255"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpEngine, LookupErrorCodeIsKeptUntilTheBadAddressVerdict) {
  FakeProbePlatform fake;
  fake.setHostError("flaky.test", 11002);
  TICMP engine(fake.platform());
  // Starts at a value the lookup does not give, so a message that never came would be noticed.
  std::int32_t codeAtDisplay = -1;
  engine.OnDisplay = [&](TICMP* sender, const std::string& msg) {
    // rfind with position 0 matches only at the start of the text, which picks the first of the
    // two messages.
    if (msg.rfind("Unable to resolve", 0) == 0) codeAtDisplay = sender->LastErrorCode();
  };
  engine.setAddress("flaky.test");
  engine.SendEcho();
  EXPECT_EQ(codeAtDisplay, 11002);
  // The verdict on the address overwrites the lookup's code, so a handler that wants the cause
  // must read it during the first message.
  EXPECT_EQ(engine.LastErrorCode(), 11018);
}

TEST(IcmpEngine, NameThatResolvesToAllOnesIsNeverUsable) {
  FakeProbePlatform fake;
  fake.setHostAddress("255.255.255.255", "255.255.255.255");
  TICMP engine(fake.platform());
  EventLog log;
  log.attach(engine);
  engine.setAddress("255.255.255.255");
  EXPECT_EQ(engine.SendEcho(), 0);
  EXPECT_EQ(engine.SendEcho(), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"display:Invalid host address",
                                                  "display:Invalid host address"}));
  // Here the lookup itself succeeds, so its result is kept and "Unable to resolve" is not shown.
  // The address is still refused at each send, without a second lookup.
  EXPECT_EQ(fake.blockingLookups(), 1);
  EXPECT_EQ(fake.echoesSent(), 0);
}

TEST(IcmpEngine, ExceptionFromTheReplyHandlerLeavesAfterLastReplyIsUpdated) {
  FakeProbePlatform fake;
  fake.queueReply(31);
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.2");
  engine.OnEchoReply = [](TICMP*, std::int32_t) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(engine.SendEcho(), std::runtime_error);
  // The exception passes through SendEcho() to the caller, but the reply was stored before the
  // handler ran and is not lost.
  EXPECT_EQ(engine.LastReply().RoundTripTime, 31u);
}

TEST(IcmpEngine, ExceptionFromTheRequestHandlerSendsNothing) {
  FakeProbePlatform fake;
  TICMP engine(fake.platform());
  engine.setAddress("10.0.0.2");
  engine.OnEchoRequest = [](TICMP*) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(engine.SendEcho(), std::runtime_error);
  // The request event comes before the send, so a handler can stop an echo by throwing.
  EXPECT_EQ(fake.echoesSent(), 0);
}

TEST(IcmpEngine, ReplyRecordIsTakenFromTheFirstBytesOfTheReplyBuffer) {
  FakeProbePlatform fake;
  fake.queueReply(12);
  TICMP engine(fake.platform());
  engine.setAddress("192.0.2.9");
  engine.SendEcho();
  const platform::IcmpEchoReply& reply = engine.LastReply();
  EXPECT_EQ(reply.Status, platform::kIpSuccess);
  EXPECT_EQ(reply.RoundTripTime, 12u);
  EXPECT_EQ(reply.DataSize, 56);
  // 28 is the record's own length, matching a payload of 56 bytes placed right behind it in the
  // 84-byte buffer.
  EXPECT_EQ(reply.Data, 28u);
  EXPECT_EQ(reply.Address, fake.echoCalls().back().destination);
}

}  // namespace
}  // namespace kvz::probe
