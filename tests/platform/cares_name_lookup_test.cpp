// The real c-ares lookup inside an isolated network namespace: names from /etc/hosts answer,
// every other name fails because no name server can be reached.
#include "platform/cares_name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"
#include "tests/platform/isolated_network.h"

namespace kvz::platform {
namespace {

// One answer as the lookup delivered it.
struct Answer {
  // The handle that start returned, by which a test matches an answer to its lookup.
  RequestHandle request;
  // 0 on success, otherwise the lookup's error code narrowed from 32 bits.
  std::uint16_t error;
  std::string address;  // the first address found, dotted; empty on failure
};

// Filled by the callback that start passes and polled by waitForAnswers. The log outlives the
// fixtures, so SetUp empties it; otherwise an answer from an earlier test in the same process
// would be counted.
std::vector<Answer>& answers() {
  static std::vector<Answer> log;
  return log;
}

// How long c-ares waits for a server, how often it tries, and the bound on every lookup.
CaresNameLookup::Settings timing(int attemptTimeoutMs, int tries, int deadlineMs) {
  // Settings not named here, such as the name servers and the resolv.conf path, keep their
  // defaults until a test sets them.
  CaresNameLookup::Settings settings;
  settings.attemptTimeoutMs = attemptTimeoutMs;
  settings.tries = tries;
  settings.deadlineMs = deadlineMs;
  return settings;
}

// Fixture that runs one real lookup object and collects its answers. A test calls start, which
// returns at once with a handle, then waitForAnswers, which lets the event loop deliver, and then
// inspects answers().
class CaresLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    answers().clear();
  }
  // Destroys the lookup while the derived fixture's members still exist. As a base class member it
  // would otherwise outlive them, including the clock value that its settings refer to in
  // CaresCacheTest.
  void TearDown() override { lookup.reset(); }

  // Starts a lookup whose answer goes to answers(); room is the host entry's room.
  RequestHandle start(const std::string& name, std::size_t room = 1025) {
    // The handle is known only once the call has returned, yet the callback has to record it. The
    // shared value bridges the two: it starts at 0, is set from the return value and is read when
    // the answer comes. A callback made inside the call would record 0.
    auto handle = std::make_shared<RequestHandle>(0);
    *handle = lookup->WSAAsyncGetHostByName(
        name, room, [handle](std::int32_t error, const HostEntry* entry) {
          // A failure may come with no entry or with an empty one; front() on an empty list would
          // be undefined.
          const bool found = entry != nullptr && !entry->addresses.empty();
          answers().push_back(
              {*handle, std::uint16_t(error), found ? inetNtoa(entry->addresses.front()) : ""});
        });
    return *handle;
  }
  // Runs the event loop until an answer arrives or the time is up.
  void waitForAnswers(std::size_t count, int limitMs) {
    // Running out of time is not reported, so tests check the size of answers() themselves. Where
    // no answer is expected, the call serves as a quiet period that runs to its full limit.
    QElapsedTimer timer;
    timer.start();
    while (answers().size() < count && timer.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  // Built with the fixture, before SetUp: one try of 200 ms and a 1,500 ms bound. Tests that need
  // other settings assign a new object.
  std::unique_ptr<CaresNameLookup> lookup = std::make_unique<CaresNameLookup>(timing(200, 1, 1500));
};

TEST_F(CaresLookupTest, NameFromTheHostsFileAnswersThroughTheEventLoop) {
  const RequestHandle request = start("localhost");
  // A handle of 0 means that no lookup was started.
  ASSERT_NE(request, 0u);
  EXPECT_TRUE(answers().empty());  // never before the call returns
  waitForAnswers(1, 3000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].request, request);
  EXPECT_EQ(answers()[0].error, 0);
  EXPECT_EQ(answers()[0].address, "127.0.0.1");
}

TEST_F(CaresLookupTest, NameNoServerAnswersEndsWithTryAgainWithinTheDeadline) {
  QElapsedTimer timer;
  timer.start();
  ASSERT_NE(start("kvz-unreachable-name.test"), 0u);
  waitForAnswers(1, 5000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].error, kWsaTryAgain);
  // Twice the 1,500 ms bound, as slack for a slow machine. The wait above allows 5,000 ms, so a
  // late answer fails here instead of going missing.
  EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(CaresLookupTest, NameServerThatNeverAnswersEndsWithTryAgainAtTheDeadline) {
  // A name server on loopback that takes the query and never answers.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  // The port stays 0, so the system picks a free one; getsockname then writes it into the same
  // structure for the settings below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // One attempt may take 2,000 ms but the whole lookup only 700, so the deadline has to end it
  // before the first attempt times out.
  CaresNameLookup::Settings settings = timing(2000, 3, 700);
  settings.nameServers = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  lookup = std::make_unique<CaresNameLookup>(settings);

  QElapsedTimer timer;
  timer.start();
  const RequestHandle request = start("never-answered.test");
  ASSERT_NE(request, 0u);
  waitForAnswers(1, 5000);
  const qint64 elapsed = timer.elapsed();
  ::close(silent);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].request, request);
  EXPECT_EQ(answers()[0].error, kWsaTryAgain);
  // An earlier end would mean that something other than the 700 ms deadline ended the lookup; 50
  // ms are left for timer tolerance. The socket stays open until the wait is over, since a closed
  // port could be reported as unreachable.
  EXPECT_GE(elapsed, 650);
  // c-ares keeps waiting for its own time-out; that late end must not answer again.
  waitForAnswers(2, 300);
  EXPECT_EQ(answers().size(), 1u);
}

// The same name succeeds with the default room of 1025, so the room of 40 is what makes this
// lookup fail.
TEST_F(CaresLookupTest, AnswerTooLargeForTheEntryRoomIsNoBuffers) {
  ASSERT_NE(start("localhost", 40), 0u);
  waitForAnswers(1, 3000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].error, kWsaEnobufs);
  EXPECT_EQ(answers()[0].address, "");
}

TEST_F(CaresLookupTest, CancelledLookupNeverAnswers) {
  const RequestHandle request = start("localhost");
  // The event loop has not run since start, so the answer cannot have been delivered yet and the
  // cancel must succeed. The second cancel below fails because the request is already gone.
  EXPECT_EQ(lookup->WSACancelAsyncRequest(request), 0);
  waitForAnswers(1, 500);
  EXPECT_TRUE(answers().empty());
  EXPECT_NE(lookup->WSACancelAsyncRequest(request), 0);
}

TEST_F(CaresLookupTest, CancelAfterDeliveryOrOfAnUnknownRequestFails) {
  const RequestHandle request = start("localhost");
  waitForAnswers(1, 3000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_NE(lookup->WSACancelAsyncRequest(request), 0);
  EXPECT_EQ(WSAGetLastError(), kWsaEalready);
  // This test started a single lookup, so request + 100 was never handed out. An unknown handle
  // gives a different error from one whose answer was delivered.
  EXPECT_NE(lookup->WSACancelAsyncRequest(request + 100), 0);
  EXPECT_EQ(WSAGetLastError(), kWsaEinval);
}

TEST_F(CaresLookupTest, NoAnswerFunctionNoLookup) {
  EXPECT_EQ(lookup->WSAAsyncGetHostByName("localhost", 1025, nullptr), 0u);
  EXPECT_EQ(WSAGetLastError(), kWsaEinval);
}

TEST_F(CaresLookupTest, AnswersGoToTheirOwnRequests) {
  const RequestHandle first = start("localhost");
  const RequestHandle second = start("kvz-unreachable-name.test");
  ASSERT_NE(first, second);
  waitForAnswers(2, 5000);
  ASSERT_EQ(answers().size(), 2u);
  // The order of arrival is left open; each answer is judged by its handle, since one name is in
  // the hosts file and the other has to fail.
  for (const Answer& answer : answers()) {
    EXPECT_EQ(answer.error, answer.request == first ? 0 : kWsaTryAgain);
  }
}

// ---- the answer cache, against a name server of the test's own on 127.0.0.1:53 --------------

// Answers A queries from a table: an address with a TTL, NXDOMAIN or SERVFAIL; counts the
// queries it gets for each name.
class TableNameServer {
 public:
  struct Record {
    std::uint8_t rcode = 0;  // 0 answer, 2 SERVFAIL, 3 NXDOMAIN
    std::uint32_t ttl = 0;
    // Copied byte for byte into the reply, so it needs no conversion there.
    std::uint32_t address = 0;  // network order
  };

  // The thread starts in the body, when the members it uses, even those declared after thread_,
  // are already built. If the socket or the bind on port 53 fails, no thread starts and running()
  // stays false.
  explicit TableNameServer(std::map<std::string, Record> table) : table_(std::move(table)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      thread_ = std::thread([this] { serve(); });
    }
  }
  // The order matters: the flag ends serve within one 50 ms poll, the join waits for it, and only
  // then is the descriptor closed, so the thread never polls a closed or reused one.
  ~TableNameServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool running() const { return thread_.joinable(); }
  // Locked because the server thread writes the counts. A name that was never asked gives 0.
  int queries(const std::string& name) {
    std::lock_guard lock(mutex_);
    return queries_[name];
  }

 private:
  // Handles one datagram per pass: reads the name from the question, counts it, looks it up and
  // sends back the question with a result code and, on success, one address record.
  void serve() {
    while (!stop_) {
      pollfd poller{fd_, POLLIN, 0};
      // The short time-out brings the loop back to check stop_ even when no query comes.
      if (::poll(&poller, 1, 50) != 1) continue;
      std::uint8_t query[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length =
          ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // A DNS header has 12 bytes; the question follows it.
      if (length < 12) continue;
      std::string name;
      std::size_t at = 12;
      // A name is a run of labels, each a length byte and its characters, ended by a zero byte.
      // For kept.kvz.test, at moves from 12 to 17, 21 and 26, where the zero is, so questionEnd
      // becomes 31.
      while (at < std::size_t(length) && query[at] != 0) {
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
        at += query[at] + 1;
      }
      const std::size_t questionEnd = at + 5;  // the root label, type and class
      if (questionEnd > std::size_t(length)) continue;
      {
        // Counted before the reply is sent, so a test that has its answer also sees the query. The
        // table needs no lock, as it does not change after construction.
        std::lock_guard lock(mutex_);
        ++queries_[name];
      }
      auto found = table_.find(name);
      // A name missing from the table gets code 3, NXDOMAIN.
      const Record record = found == table_.end() ? Record{3, 0, 0} : found->second;
      // Copying the header and question keeps the query's id, which the resolver uses to match the
      // reply. Whatever followed the question is cut off, so the record counts are zeroed below.
      std::vector<std::uint8_t> answer(query, query + questionEnd);
      answer[2] = 0x81;                               // a response, recursion desired
      answer[3] = std::uint8_t(0x80 | record.rcode);  // recursion available, the code
      answer[6] = answer[7] = answer[8] = answer[9] = answer[10] = answer[11] = 0;
      if (record.rcode == 0) {
        answer[7] = 1;
        // Written with the high byte first: 300 becomes 0, 0, 1, 44.
        const std::uint8_t ttl[4] = {std::uint8_t(record.ttl >> 24), std::uint8_t(record.ttl >> 16),
                                     std::uint8_t(record.ttl >> 8), std::uint8_t(record.ttl)};
        const std::uint8_t head[] = {0xC0, 0x0C, 0, 1, 0, 1};  // the question's name, A, IN
        answer.insert(answer.end(), head, head + sizeof head);
        answer.insert(answer.end(), ttl, ttl + 4);
        // The length of the address data, 4, as two bytes.
        answer.push_back(0);
        answer.push_back(4);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record.address);
        answer.insert(answer.end(), bytes, bytes + 4);
      }
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
               fromLength);
    }
  }

  std::map<std::string, Record> table_;
  int fd_ = -1;
  // Atomic because the destructor sets it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards queries_.
  std::mutex mutex_;
  std::map<std::string, int> queries_;
};

// Adds a private name server, a private resolv.conf and a hand-moved clock, so that the number of
// queries the server counts shows whether an answer came from the cache.
class CaresCacheTest : public CaresLookupTest {
 protected:
  void SetUp() override {
    CaresLookupTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(server.running()) << "cannot serve on 127.0.0.1:53";
    writeResolvConf("nameserver 127.0.0.1\n");
    CaresNameLookup::Settings settings = timing(300, 1, 1500);
    settings.resolvConfPath = resolvConf;
    // The cache reads its time from nowMs, so a test ages an answer by adding to that value
    // instead of sleeping.
    settings.cacheClockMs = [this] { return nowMs; };
    lookup = std::make_unique<CaresNameLookup>(settings);
  }
  void TearDown() override {
    CaresLookupTest::TearDown();
    std::remove(resolvConf.c_str());
  }
  void writeResolvConf(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next lookup.
    std::ofstream(resolvConf, std::ios::trunc) << text;
  }
  // One lookup to its answer: the error code, and the address found (empty on failure).
  std::pair<std::uint16_t, std::string> resolve(const std::string& name) {
    answers().clear();
    start(name);
    EXPECT_TRUE(answers().empty()) << "an answer never comes before the call returns";
    waitForAnswers(1, 3000);
    // 0xFFFF marks a lookup that did not give exactly one answer; no expected code equals it.
    if (answers().size() != 1) return {0xFFFF, ""};
    return {answers()[0].error, answers()[0].address};
  }

  // The process id keeps test processes running side by side from sharing the file.
  std::string resolvConf = "/tmp/kvz-cache-test-resolv." + std::to_string(::getpid());
  std::int64_t nowMs = 1'000'000;
  // Starts serving when the fixture is built, ahead of SetUp, which is where a failed bind is
  // noticed. A row holds the result code, the time to live in seconds and the address.
  TableNameServer server{{{"kept.kvz.test", {0, 300, inet_addr("10.0.0.5")}},
                          {"brief.kvz.test", {0, 0, inet_addr("10.0.0.6")}},
                          {"failing.kvz.test", {2, 0, 0}}}};
};

TEST_F(CaresCacheTest, PositiveAnswerIsAskedOncePerTimeToLive) {
  EXPECT_EQ(resolve("kept.kvz.test"), std::make_pair(std::uint16_t(0), std::string("10.0.0.5")));
  // At 299 s the 300 s answer is still served from the cache; the further 1 s below reaches its
  // age limit exactly, and that already counts as expired.
  nowMs += 299'000;
  EXPECT_EQ(resolve("kept.kvz.test"), std::make_pair(std::uint16_t(0), std::string("10.0.0.5")));
  EXPECT_EQ(server.queries("kept.kvz.test"), 1);
  nowMs += 1'000;
  EXPECT_EQ(resolve("kept.kvz.test").first, 0);
  EXPECT_EQ(server.queries("kept.kvz.test"), 2) << "asked again once its TTL is over";
}

struct UnkeptCase {
  const char* name;
  const char* host;
  std::uint16_t error;
};

// CaresCacheTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class CaresAnswerNotKept : public CaresCacheTest,
                           public ::testing::WithParamInterface<UnkeptCase> {};

TEST_P(CaresAnswerNotKept, IsAskedAgainAtEveryLookup) {
  for (int i = 0; i < 2; ++i) EXPECT_EQ(resolve(GetParam().host).first, GetParam().error);
  // A lookup makes a single try here, so two queries mean one for each lookup.
  EXPECT_EQ(server.queries(GetParam().host), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CaresAnswerNotKept,
    ::testing::Values(UnkeptCase{"NameNotFound", "missing.kvz.test", kWsaHostNotFound},
                      UnkeptCase{"ServerFailure", "failing.kvz.test", kWsaTryAgain},
                      UnkeptCase{"ZeroTimeToLive", "brief.kvz.test", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaresCacheTest, ChangedResolvConfEmptiesTheCache) {
  EXPECT_EQ(resolve("kept.kvz.test").first, 0);
  // The server stays the same and nowMs does not move, so the second query can only come from the
  // changed file.
  writeResolvConf("# another network\nnameserver 127.0.0.1\n");
  EXPECT_EQ(resolve("kept.kvz.test").first, 0);
  EXPECT_EQ(server.queries("kept.kvz.test"), 2);
  EXPECT_EQ(resolve("kept.kvz.test").first, 0);
  EXPECT_EQ(server.queries("kept.kvz.test"), 2) << "kept again from the new configuration";
}

// A name server slower than the caller waits: the answer that comes after the lookup was given
// up is never delivered, but kept, so the next lookup of the name has it.
TEST_F(CaresCacheTest, AnswerToACancelledLookupIsKeptForTheNextOne) {
  answers().clear();
  const RequestHandle request = start("kept.kvz.test");
  ASSERT_EQ(lookup->WSACancelAsyncRequest(request), 0);
  waitForAnswers(1, 500);  // the server answers meanwhile
  EXPECT_TRUE(answers().empty());
  ASSERT_EQ(server.queries("kept.kvz.test"), 1);
  EXPECT_EQ(resolve("kept.kvz.test"), std::make_pair(std::uint16_t(0), std::string("10.0.0.5")));
  // Still one query: the second lookup was served by the answer that arrived after the cancel.
  EXPECT_EQ(server.queries("kept.kvz.test"), 1);
}

TEST_F(CaresCacheTest, CachedAnswerCanBeCancelledBeforeItIsDelivered) {
  EXPECT_EQ(resolve("kept.kvz.test").first, 0);
  answers().clear();
  // This lookup is answered from the cache, yet delivery still waits for the event loop, which
  // leaves time to cancel it.
  const RequestHandle request = start("kept.kvz.test");
  EXPECT_EQ(lookup->WSACancelAsyncRequest(request), 0);
  waitForAnswers(1, 300);
  EXPECT_TRUE(answers().empty());
}

}  // namespace
}  // namespace kvz::platform
