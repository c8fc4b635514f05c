// The echo probe over a real network stack: the echo engine and the ping component with the
// real Linux services, against the lab's test host and DNS server (run-in-lab.sh starts this
// inside the lab's program namespace). Outside the lab every test is skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cares_name_lookup.h"
#include "platform/icmp_service_linux.h"
#include "platform/module_loader.h"
#include "platform/platform_errors.h"
#include "probe/icmp_engine.h"
#include "probe/ping.h"
#include "tests/lab/lab_environment.h"

namespace kvz::lab {
namespace {

using platform::LinuxIcmpService;
using probe::ProbePlatform;
using probe::TICMP;
using probe::TPing;
using SocketKind = LinuxIcmpService::SocketKind;

// The two kinds of ICMP socket the echo service can use; both must behave the same.
struct SocketCase {
  const char* name;
  SocketKind kind;
};
const auto kBothSockets = ::testing::Values(SocketCase{"PingSocket", SocketKind::Datagram},
                                            SocketCase{"RawSocket", SocketKind::Raw});

std::string readSysctl(const std::string& path) {
  std::ifstream file("/proc/sys/net/" + path);
  std::string value;
  std::getline(file, value);
  return value;
}

void writeSysctl(const std::string& path, const std::string& value) {
  std::ofstream("/proc/sys/net/" + path) << value << '\n';
}

class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LabEnvironment::load(lab)) GTEST_SKIP() << "not in the network lab (run-in-lab.sh)";
    const std::string reason = notALabReason(lab);
    if (!reason.empty()) FAIL() << "refusing to send echoes: " << reason;
    inLab = true;
    setResponderMode(lab, "reply " + std::to_string(lab.replyDelayMs));
  }
  void TearDown() override {
    if (inLab) {
      setLinkUp(lab, true);
      setResponderMode(lab, "reply " + std::to_string(lab.replyDelayMs));
      setNameServiceMode(lab, "relay");
    }
    if (!savedPingGroups.empty()) writeSysctl("ipv4/ping_group_range", savedPingGroups);
  }

  // Echoes go through an ICMP service of this kind (the program's own choice, Automatic, when
  // never called). A ping socket needs this namespace's ping_group_range to admit root.
  void useSocketKind(SocketKind kind) {
    if (kind == SocketKind::Datagram) {
      savedPingGroups = readSysctl("ipv4/ping_group_range");
      writeSysctl("ipv4/ping_group_range", "0 2147483647");
    }
    service = std::make_unique<LinuxIcmpService>(kind);
    modules = std::make_unique<platform::BuiltInModuleLoader>();
    modules->addModule("icmp.dll", platform::icmpModuleExports(*service));
    socketKind = kind;
  }

  // An engine aimed at the lab host, recording the statuses its OnEchoReply reported.
  std::unique_ptr<TICMP> makeEngine(int timeoutMs) {
    ProbePlatform platform = ProbePlatform::system();
    if (modules) platform.modules = modules.get();
    auto engine = std::make_unique<TICMP>(platform);
    // The service numbers its handles from 1: the engine's is the first.
    if (service) {
      EXPECT_EQ(service->socketKindOf(1), socketKind) << "not the socket kind asked";
    }
    engine->setAddress(lab.host);
    engine->setTimeout(timeoutMs);
    engine->OnEchoReply = [this](TICMP*, std::int32_t status) { reported.push_back(status); };
    return engine;
  }

  LabEnvironment lab;
  bool inLab = false;  // the checks passed: the lab may be touched
  std::vector<std::int32_t> reported;
  std::unique_ptr<LinuxIcmpService> service;
  std::unique_ptr<platform::BuiltInModuleLoader> modules;
  SocketKind socketKind = SocketKind::Automatic;
  std::string savedPingGroups;
};

// A lab test run once on each socket kind, with cases of its own.
template <typename Case>
class OnBothSockets : public LabTest,
                      public ::testing::WithParamInterface<std::tuple<SocketCase, Case>> {
 protected:
  void SetUp() override {
    LabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    useSocketKind(std::get<0>(this->GetParam()).kind);
  }
  const Case& param() const { return std::get<1>(this->GetParam()); }
};

template <typename Info>
std::string socketAndCaseName(const Info& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

struct NoCase {
  const char* name;
};
using EachSocket = OnBothSockets<NoCase>;
const auto kOnce = ::testing::Values(NoCase{"Echo"});

// ---- echoes -------------------------------------------------------------------------------

// A busy machine (the tests run beside builds) can hold any one reply up for a few milliseconds,
// on the host's side as much as ours, so the exact reading is asked of the median of ten echoes;
// no reading may be below the host's delay.
TEST_P(EachSocket, EchoToTheDelayedHostReadsItsDelay) {
  auto engine = makeEngine(1000);
  std::vector<std::uint32_t> readings;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(engine->SendEcho(), 1) << "echo " << i;
    const auto reply = engine->LastReply();
    EXPECT_EQ(reply.Status, platform::kIpSuccess);
    EXPECT_GE(reply.RoundTripTime, std::uint32_t(lab.replyDelayMs)) << "echo " << i;
    EXPECT_EQ(reply.Address, addressOf(lab.host));
    EXPECT_EQ(reply.DataSize, 56);
    readings.push_back(reply.RoundTripTime);
  }
  std::sort(readings.begin(), readings.end());
  const std::uint32_t median = readings[readings.size() / 2];
  EXPECT_TRUE(median == std::uint32_t(lab.replyDelayMs) ||
              median == std::uint32_t(lab.replyDelayMs + 1))
      << "median " << median << " ms for a " << lab.replyDelayMs << " ms host";
  EXPECT_EQ(reported, std::vector<std::int32_t>(10, 1));
}

INSTANTIATE_TEST_SUITE_P(Lab, EachSocket, ::testing::Combine(kBothSockets, kOnce),
                         [](const auto& info) { return socketAndCaseName(info); });

// A reading that belongs to the host's reply, not to a wrong one that came back at once.
void expectDelayedReading(std::uint32_t roundTrip, int delayMs) {
  EXPECT_GE(roundTrip, std::uint32_t(delayMs));
  EXPECT_LT(roundTrip, std::uint32_t(delayMs + 20)) << "far longer than the host's delay";
}

// What the request looks like on the wire, as the responder saw it.
struct WireCase {
  const char* name;
  std::int32_t size, ttl;
  std::vector<std::string> logged;  // pieces of the responder's log line
};

class RequestOnTheWire : public LabTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(RequestOnTheWire, CarriesThePayloadAndTtl) {
  auto engine = makeEngine(1000);
  engine->setSize(GetParam().size);
  engine->setTTL(GetParam().ttl);
  EXPECT_EQ(engine->SendEcho(), 1);
  EXPECT_EQ(engine->LastReply().DataSize, GetParam().size);
  const std::string line = lastResponderLogLine(lab);
  for (const std::string& piece : GetParam().logged)
    EXPECT_NE(line.find(piece), std::string::npos) << "'" << piece << "' not in: " << line;
}

const std::string kSignature = TICMP::kSignature;

// The log line shows the payload between "payload=" and "|".
INSTANTIATE_TEST_SUITE_P(
    Lab, RequestOnTheWire,
    ::testing::Values(WireCase{"SignatureThenElevenSpaces",
                               56,
                               64,
                               {" ttl=64 ", " size=56 ",
                                "payload=" + kSignature + std::string(11, ' ') + "|"}},
                      WireCase{"ShortSizeCutsTheSignature",
                               10,
                               64,
                               {" size=10 ", "payload=" + kSignature.substr(0, 10) + "|"}},
                      WireCase{"NoPayload", 0, 64, {" size=0 ", "payload=|"}},
                      WireCase{"TtlSendsItsLowEightBits", 56, 300, {" ttl=44 "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabTest, DroppedEchoReturnsNothingAfterTheTimeout) {
  setResponderMode(lab, "drop");
  auto engine = makeEngine(1000);
  const auto started = steadyMs();
  EXPECT_EQ(engine->SendEcho(), 0);
  const auto waited = steadyMs() - started;
  EXPECT_GE(waited, 990);
  EXPECT_LE(waited, 1300);
  EXPECT_EQ(reported, std::vector<std::int32_t>{0});
  EXPECT_EQ(engine->LastReply().RoundTripTime, 0u);
}

// Replies that are not the answer to this request: never counted, the echo times out.
struct WrongReplyCase {
  const char* name;
  const char* mode;
};

using WrongReply = OnBothSockets<WrongReplyCase>;

TEST_P(WrongReply, IsIgnored) {
  setResponderMode(lab, std::string(param().mode) + " " + std::to_string(lab.replyDelayMs));
  auto engine = makeEngine(500);
  const auto started = steadyMs();
  EXPECT_EQ(engine->SendEcho(), 0);
  EXPECT_GE(steadyMs() - started, 490);
  EXPECT_EQ(reported, std::vector<std::int32_t>{0});
  EXPECT_NE(engine->LastReply().Status, platform::kIpSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, WrongReply,
    ::testing::Combine(kBothSockets,
                       ::testing::Values(WrongReplyCase{"OtherIdentifier", "wrong-id"},
                                         WrongReplyCase{"OtherSequence", "wrong-seq"},
                                         WrongReplyCase{"OtherPayload", "wrong-payload"},
                                         WrongReplyCase{"OtherSourceAddress", "wrong-source"})),
    [](const auto& info) { return socketAndCaseName(info); });

// Something else first, then the right reply: the reply is taken, and read from its own
// arrival. A router's redirect is such a notice, not an answer and not a failure.
using RightReplyAfterNoise = OnBothSockets<WrongReplyCase>;

TEST_P(RightReplyAfterNoise, IsTaken) {
  setResponderMode(lab, std::string(param().mode) + " " + std::to_string(lab.replyDelayMs));
  auto engine = makeEngine(1000);
  EXPECT_EQ(engine->SendEcho(), 1);
  EXPECT_EQ(engine->LastReply().Status, platform::kIpSuccess);
  expectDelayedReading(engine->LastReply().RoundTripTime, lab.replyDelayMs);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, RightReplyAfterNoise,
    ::testing::Combine(kBothSockets,
                       ::testing::Values(WrongReplyCase{"WrongReplies", "wrong-then-reply"},
                                         WrongReplyCase{"Redirect", "redirect-then-reply"})),
    [](const auto& info) { return socketAndCaseName(info); });

TEST_P(EachSocket, LateReplyToAnEarlierRequestIsNotTheNextOnesAnswer) {
  setResponderMode(lab, "reply 700");
  auto engine = makeEngine(500);
  EXPECT_EQ(engine->SendEcho(), 0);  // its reply comes at 700 ms, during the next echo
  setResponderMode(lab, "drop");
  EXPECT_EQ(engine->SendEcho(), 0);
  EXPECT_EQ(reported, (std::vector<std::int32_t>{0, 0}));
}

// An ICMP error in place of the reply: no reply, and the record says what came back.
struct IcmpErrorCase {
  const char* name;
  const char* mode;
  std::uint32_t status;
};

using IcmpErrorInstead = OnBothSockets<IcmpErrorCase>;

TEST_P(IcmpErrorInstead, IsNotAReply) {
  setResponderMode(lab, param().mode);
  auto engine = makeEngine(1000);
  const auto started = steadyMs();
  EXPECT_EQ(engine->SendEcho(), 0);
  EXPECT_LT(steadyMs() - started, 500) << "the error ends the echo; it does not time out";
  EXPECT_EQ(reported, std::vector<std::int32_t>{0});
  EXPECT_EQ(engine->LastReply().Status, param().status);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, IcmpErrorInstead,
    ::testing::Combine(
        kBothSockets,
        ::testing::Values(
            IcmpErrorCase{"HostUnreachable", "unreachable 5", platform::kIpDestHostUnreachable},
            IcmpErrorCase{"TtlExceeded", "ttl-exceeded 5", platform::kIpTtlExpiredTransit},
            IcmpErrorCase{"SourceQuench", "source-quench 5", platform::kIpSourceQuench},
            IcmpErrorCase{"ParameterProblem", "parameter-problem 5", platform::kIpParamProblem})),
    [](const auto& info) { return socketAndCaseName(info); });

TEST_F(LabTest, EchoWhileTheLinkIsDownIsNotAReply) {
  auto engine = makeEngine(1000);
  ASSERT_EQ(engine->SendEcho(), 1);
  setLinkUp(lab, false);
  EXPECT_EQ(engine->SendEcho(), 0);
  EXPECT_EQ(engine->LastReply().RoundTripTime, 0u);
  setLinkUp(lab, true);
  EXPECT_EQ(engine->SendEcho(), 1) << "the line is back";
  EXPECT_EQ(reported, (std::vector<std::int32_t>{1, 0, 1}));
}

// ---- name lookups -------------------------------------------------------------------------

struct Outcome {
  std::uint16_t error;
  std::string result;  // LookupResult when the event was raised
  std::int64_t atMs;   // since LookupHost was called
};

class LookupTest : public LabTest {
 protected:
  void SetUp() override {
    LabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A resolver of its own, so no test finds an answer another one left in the cache.
    resolver = std::make_unique<platform::CaresNameLookup>();
    ProbePlatform platform = ProbePlatform::system();
    platform.lookups = resolver.get();
    ping = std::make_unique<TPing>(nullptr, platform);
    ping->OnDnsLookupDone = [this](TPing* sender, std::uint16_t error) {
      outcomes.push_back({error, sender->LookupResult(), steadyMs() - lookupStarted});
    };
  }
  void lookUp(const std::string& name) {
    lookupStarted = steadyMs();
    ping->LookupHost(name);
  }
  bool waitForOutcomes(std::size_t count, int timeoutMs) {
    return processEventsUntil([&] { return outcomes.size() >= count; }, timeoutMs);
  }

  std::unique_ptr<platform::CaresNameLookup> resolver;
  std::unique_ptr<TPing> ping;
  std::vector<Outcome> outcomes;
  std::int64_t lookupStarted = 0;
};

struct NameCase {
  const char* name;
  std::string LabEnvironment::*target;
  std::uint16_t error;
  int earliestMs, latestMs;  // when the answer may come
};

class LookupOfLabName : public LookupTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LookupOfLabName, AnswersWithItsCode) {
  const NameCase& c = GetParam();
  lookUp(lab.*c.target);
  EXPECT_EQ(ping->LookupResult(), "") << "a name never answers before LookupHost returns";
  ASSERT_TRUE(waitForOutcomes(1, c.latestMs + 2000)) << "no answer for " << lab.*c.target;
  processEventsFor(300);  // nothing more may follow
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, c.error);
  EXPECT_EQ(outcomes[0].result, c.error == 0 ? lab.host : "");
  EXPECT_GE(outcomes[0].atMs, c.earliestMs);
  EXPECT_LE(outcomes[0].atMs, c.latestMs);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, LookupOfLabName,
    ::testing::Values(NameCase{"FastName", &LabEnvironment::fastName, 0, 0, 500},
                      NameCase{"NameInTheHostsFile", &LabEnvironment::hostsFileName, 0, 0, 500},
                      NameCase{"SlowNameAnswersLate", &LabEnvironment::slowName, 0, 1400, 3000},
                      NameCase{"MissingNameIsNotFound", &LabEnvironment::missingName,
                               platform::kWsaHostNotFound, 0, 1000},
                      // The network never answers: the lookup still ends, within a bounded time.
                      NameCase{"UnansweredNameTriesAgainLater", &LabEnvironment::neverName,
                               platform::kWsaTryAgain, 1000, 30000}),
    [](const auto& info) { return std::string(info.param.name); });

// A name answered once is still answered, at once, from the kept answer while the name service
// fails in any way; a name never answered before fails with the service's code.
struct FailingServiceCase {
  const char* name;
  const char* mode;
  std::uint16_t unknownNameError;
};

class WhileTheNameServiceFails : public LookupTest,
                                 public ::testing::WithParamInterface<FailingServiceCase> {};

TEST_P(WhileTheNameServiceFails, KeptNameStillAnswers) {
  lookUp(lab.fastName);
  ASSERT_TRUE(waitForOutcomes(1, 2000));
  setNameServiceMode(lab, GetParam().mode);
  lookUp(lab.fastName);
  ASSERT_TRUE(waitForOutcomes(2, 500));
  EXPECT_EQ(outcomes[1].error, 0);
  EXPECT_EQ(outcomes[1].result, lab.host);
  EXPECT_LT(outcomes[1].atMs, 100) << "from the cache, without asking the network";
  lookUp(lab.missingName);
  ASSERT_TRUE(waitForOutcomes(3, 8000));
  EXPECT_EQ(outcomes[2].error, GetParam().unknownNameError);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, WhileTheNameServiceFails,
    ::testing::Values(FailingServiceCase{"NxDomain", "nxdomain", platform::kWsaHostNotFound},
                      FailingServiceCase{"ServFail", "servfail", platform::kWsaTryAgain},
                      FailingServiceCase{"Silent", "silent", platform::kWsaTryAgain}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, DottedAddressAnswersBeforeLookupHostReturns) {
  lookUp(lab.host);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, 0);
  EXPECT_EQ(outcomes[0].result, lab.host);
}

TEST_F(LookupTest, LateAnswerAfterANewLookupRaisesNothing) {
  lookUp(lab.slowName);
  processEventsFor(200);
  lookUp(lab.missingName);
  ASSERT_TRUE(waitForOutcomes(1, 3000));
  EXPECT_EQ(outcomes[0].error, platform::kWsaHostNotFound);
  // The slow name's answer reaches the machine meanwhile; it must change nothing.
  processEventsFor(lab.dnsDelayMs + 1000);
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(ping->LookupResult(), "");
}

TEST_F(LookupTest, CancelWithALookupPendingRaises10004AndNothingLater) {
  lookUp(lab.slowName);
  ping->CancelLookup();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, platform::kWsaEintr);
  processEventsFor(lab.dnsDelayMs + 1000);
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(ping->LookupResult(), "");
}

TEST_F(LookupTest, DestructionWithALookupPendingRaises10004First) {
  int echoesInTheHandler = -1;
  ping->OnDnsLookupDone = [&](TPing* sender, std::uint16_t error) {
    outcomes.push_back({error, sender->LookupResult(), 0});
    // The engine must still work at this moment.
    sender->setAddress(lab.host);
    sender->setTimeout(1000);
    echoesInTheHandler = sender->SendEcho();
  };
  lookUp(lab.slowName);
  ping.reset();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, platform::kWsaEintr);
  EXPECT_EQ(echoesInTheHandler, 1);
  processEventsFor(lab.dnsDelayMs + 1000);
  EXPECT_EQ(outcomes.size(), 1u) << "the answer of a destroyed component's lookup";
}

// The probe cycle's path: a name, its lookup, then the echo to the address found.
TEST_F(LookupTest, LookedUpNameIsEchoedTo) {
  std::vector<std::uint32_t> roundTrips;
  ping->setSize(56);
  ping->setTimeout(1000);
  ping->OnDnsLookupDone = [&](TPing* sender, std::uint16_t error) {
    outcomes.push_back({error, sender->LookupResult(), 0});
    sender->setAddress(sender->LookupResult());
    sender->SendEcho();
  };
  ping->OnEchoReply = [&](TPing* sender, TICMP*, std::int32_t status) {
    roundTrips.push_back(status == 0 ? 0 : sender->LastReply().RoundTripTime);
  };
  lookUp(lab.fastName);
  ASSERT_TRUE(waitForOutcomes(1, 2000));
  ASSERT_EQ(roundTrips.size(), 1u);
  expectDelayedReading(roundTrips[0], lab.replyDelayMs);
}

}  // namespace
}  // namespace kvz::lab

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
