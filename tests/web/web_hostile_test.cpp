// The page's server and API on loopback against a hostile table: traversal, other methods,
// huge, negative and malformed ranges, texts meant to break out of their JSON, many clients at
// once, clients that never finish their request and one that reads a byte a second. Each gets
// its status, every answer carries the safety headers, and /metrics stays answerable.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "evidence/evidence_store.h"
#include "tests/support/file_bytes.h"
#include "web/page_routes.h"
#include "web/web_server.h"

namespace kvz::web {
namespace {

using namespace std::chrono_literals;
using evidence::UnixMs;
using Clock = std::chrono::steady_clock;

// Runs a real WebServer on a loopback port in front of PageRoutes and talks to it through plain
// sockets, so malformed, unfinished and slow requests reach it as sent. The fixture fills one
// evidence database for the whole process, then gives each test its own live state, routes and
// server; a test that needs other limits calls start again. Requests open a connection each and
// read until the server closes it. Tests about stalled or slow clients keep those connections open
// while timing /metrics on another one.
constexpr UnixMs kMidnight = 1'765'843'200'000;  // 2025-12-16 00:00 UTC
constexpr UnixMs kMinute = 60'000;
// SetUp uses this as both the status text and the target, so two separate members of /api/state
// have to escape it.
const QString kHostileText = QStringLiteral("\"</script><img src=x onerror=alert(1)>\\\u0001é");

// One connection to the server, as raw as a hostile client makes it.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection is only recorded here; tests that depend on it ask connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // MSG_NOSIGNAL makes a write to a connection the server has already closed fail, where a SIGPIPE
  // would end the whole test process. The result is dropped on purpose: a server may refuse an
  // oversized request before taking all of it, and the tests judge the answer received.
  void send(const QByteArray& bytes) {
    (void)!::send(fd_, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
  }
  // Everything until the server closes, or what came within the time.
  QByteArray readAll(std::chrono::milliseconds within = 5s) {
    QByteArray received;
    // One deadline covers the whole read, so bytes that trickle in do not extend it.
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
      pollfd ready{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      // The time left can round down to 0 or turn negative after the loop's check, and a negative
      // timeout would make poll wait for ever, hence the minimum of 1 ms. A result of 0 is a
      // timeout and a negative one an error; both return what has come so far.
      if (::poll(&ready, 1, int(std::max<long>(1, left.count()))) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // 0 is the server's orderly close and a negative value an error such as a reset. Bytes
      // received earlier are kept in both cases.
      if (n <= 0) break;
      received.append(buffer, n);
    }
    return received;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct Answer {
  int status = 0;
  QByteArray head;
  QByteArray body;
};

// The status stays 0 when the start is not HTTP/1.1 or the blank line is absent, so an empty or
// cut answer fails a check for any real status.
Answer parseAnswer(const QByteArray& raw) {
  Answer answer;
  const qsizetype end = raw.indexOf("\r\n\r\n");
  if (!raw.startsWith("HTTP/1.1 ") || end < 0) return answer;
  // The prefix "HTTP/1.1 " is nine characters long: from "HTTP/1.1 404 Not Found", mid(9, 3) takes
  // "404".
  answer.status = raw.mid(9, 3).toInt();
  answer.head = raw.left(end);
  // The body is whatever follows the four bytes of the blank line. It is not checked against
  // Content-Length, which lets a test measure a body that was cut short.
  answer.body = raw.mid(end + 4);
  return answer;
}

class WebHostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kvz_web_tests";
    static char* argv[] = {name, nullptr};
    // A process may hold only one QCoreApplication, and this runs again for the derived table
    // suite. Qt keeps using argc and argv after the constructor, so both are static.
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  // Two days of minutes with a 15 s outage, written by the monitor's own store once for all
  // the tests (they only read it).
  static void makeDatabase(const testing::TempDir& folder) {
    folder.write("kvz.log", "");
    {
      // The store lives only in this block, so it is destroyed before any routes are made over its
      // file.
      evidence::EvidenceStore store(
          folder.path() / "kvz.db", nullptr, [](const QString&) {},
          evidence::Durability::AtCheckpoint);
      store.sessionStarted(kMidnight);
      // The end is excluded, which gives 2 * 1440 = 2880 records, the count the reduction test
      // expects back.
      for (UnixMs at = kMidnight; at < kMidnight + 2 * 1440 * kMinute; at += kMinute) {
        evidence::MinuteRecord minute;
        minute.minuteStart = at;
        minute.echoesSent = 60;
        // The loss falls in the minute at 10:00 of the first day and the 950 ms peak below in the
        // one at 11:40. Each occurs once, so a reduction that drops either minute is noticed.
        minute.echoesLost = at == kMidnight + 600 * kMinute ? 15 : 0;
        minute.roundTripMinMs = 9;
        minute.roundTripMedianMs = 12;
        minute.roundTripMaxMs = at == kMidnight + 700 * kMinute ? 950 : 20;
        minute.gatewaySent = 60;
        store.minuteClosed(minute);
      }
      evidence::OutageRecord outage;
      outage.detectedDownAt = kMidnight + 600 * kMinute + 3'000;
      outage.detectedUpAt = outage.detectedDownAt + 15'000;
      outage.detectedLengthMs = 15'000;
      // These four send times bound the real length around the detected 15 s. From the first to
      // the last unanswered send is -2 s to +13 s, so at least 15 s; from the last answered send
      // before to the first after is -3 s to +14 s, so at most 17 s. The outage test expects
      // exactly these two figures.
      outage.lastAnsweredSentAt = outage.detectedDownAt - 3'000;
      outage.firstUnansweredSentAt = outage.detectedDownAt - 2'000;
      outage.lastUnansweredSentAt = outage.detectedDownAt + 13'000;
      outage.firstAnsweredSentAt = outage.detectedDownAt + 14'000;
      outage.unansweredSeconds.add(evidence::OutageCause::Provider, 15);
      store.outageOpened(outage);
      store.outageClosed(outage);
      store.sessionStopped(kMidnight + 2 * 1440 * kMinute);
    }
  }

  void SetUp() override {
    static testing::TempDir folder;
    // A static initialiser runs once, so only the first test pays for writing the database. The
    // comma expression supplies the value, since makeDatabase returns nothing.
    static const bool made = (makeDatabase(folder), true);
    (void)made;
    live_.setStatusText(kHostileText);
    // Five seconds after the time live_ was built with, so that "since" in /api/state can be told
    // apart from the starting time.
    live_.setColour(monitor::StatusColour::Connected, kMidnight + 5'000);
    PageRoutes::Sources sources;
    sources.target = kHostileText;
    sources.logPath = folder.file("kvz.log");
    sources.databasePath = folder.file("kvz.db");
    sources.live = &live_;
    sources.metricsText = [] { return std::string("kvz_line_up{target=\"x\"} 1\n"); };
    // The clock stands still at the end of the recorded days, so answers do not depend on when the
    // tests run.
    sources.nowMs = [] { return kMidnight + 2 * 1440 * kMinute; };
    routes_ = std::make_shared<PageRoutes>(std::move(sources));
    start({});
  }

  // Replaces the running server, destroying the old one first. Port 0 lets the system choose a
  // free port, so port() has to be read again after each start.
  void start(WebServer::Limits limits) {
    server_.reset();
    // The handler holds its own shared pointer to the routes, so they live at least as long as the
    // handler does.
    auto routes = routes_;
    server_ = std::make_unique<WebServer>(
        "127.0.0.1:0", [routes](const HttpRequest& request) { return routes->answer(request); },
        limits);
  }

  // Reads until the server closes, so a server that kept the connection open after answering would
  // cost each call the full five seconds.
  Answer ask(const QByteArray& request) {
    RawClient client(server_->port());
    EXPECT_TRUE(client.connected());
    client.send(request);
    return parseAnswer(client.readAll());
  }
  Answer get(const QByteArray& target) {
    return ask("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // /metrics answered, and how long it took.
  std::optional<std::chrono::milliseconds> timeMetrics() {
    const auto begin = Clock::now();
    const Answer answer = get("/metrics");
    // An empty result means a wrong or absent answer, which callers can tell from a slow one. The
    // time covers connecting, asking and reading until the close.
    if (answer.status != 200 || !answer.body.contains("kvz_line_up")) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  }

  // The order of these members matters: the routes point at live_ and the server's handler uses
  // the routes. Members are destroyed in reverse, so the server goes first and live_ last.
  LiveState live_{kMidnight};
  std::shared_ptr<PageRoutes> routes_;
  std::unique_ptr<WebServer> server_;
};

struct HostileCase {
  const char* name;
  QByteArray request;
  int status;
};

// WithParamInterface adds the table to the existing fixture, so these cases run against the same
// database and server setup as the plain tests.
class WebHostileTableTest : public WebHostileTest,
                            public ::testing::WithParamInterface<HostileCase> {};

QByteArray getOf(const QByteArray& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}
// Writes the bounds as given, without checking them, so the table can build reversed, empty and
// oversized ranges.
QByteArray range(UnixMs from, UnixMs to) {
  return "from=" + QByteArray::number(from) + "&to=" + QByteArray::number(to);
}

TEST_P(WebHostileTableTest, GetsItsStatusAndTheSafetyHeaders) {
  const Answer answer = ask(GetParam().request);
  EXPECT_EQ(answer.status, GetParam().status) << answer.head.toStdString();
  EXPECT_TRUE(
      answer.head.contains("Content-Security-Policy: default-src 'none'; script-src 'self';"));
  EXPECT_TRUE(answer.head.contains("X-Content-Type-Options: nosniff"));
  // Checked whatever the status is: a passwd file normally holds a "root:" entry, so its text in a
  // body would show that a path had left the page's own files.
  EXPECT_FALSE(answer.body.contains("root:")) << "a file outside the page was served";
  if (answer.status >= 400) {
    // Errors are JSON with their reason.
    const QJsonDocument error = QJsonDocument::fromJson(answer.body);
    EXPECT_FALSE(error.object().value(QStringLiteral("erreur")).toString().isEmpty())
        << answer.body.toStdString();
  }
  if (answer.status == 405) {
    // HTTP requires a 405 answer to list the methods that are allowed.
    EXPECT_TRUE(answer.head.contains("Allow: GET, HEAD"));
  }
  // The server still answers after each.
  EXPECT_TRUE(timeMetrics().has_value());
}

const UnixMs kDay = 1440 * kMinute;

// Several rows sit on either side of a rule. Thirty days of minutes are accepted though only two
// are recorded, while thirty-two are refused, so the length asked for decides and not the data
// found. Equal bounds are refused like reversed ones. "1e3" must be refused although a
// floating-point parser would read 1000, and the long row of nines has more digits than a 64-bit
// integer can hold. For reports, the same day as both bounds is one whole day and accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, WebHostileTableTest,
    ::testing::Values(
        HostileCase{"Page", getOf("/"), 200}, HostileCase{"Script", getOf("/kvz.js"), 200},
        HostileCase{"Traversal", getOf("/../../etc/passwd"), 404},
        HostileCase{"EncodedTraversal", getOf("/%2e%2e/%2e%2e/etc/passwd"), 404},
        HostileCase{"TraversalUnderApi", getOf("/api/../../../etc/passwd"), 404},
        HostileCase{"AbsolutePathAsFile", getOf("/etc/passwd"), 404},
        HostileCase{"ResourcePathItself", getOf("/:/kvz-web/index.html"), 404},
        HostileCase{"DirectoryListing", getOf("/api/"), 404},
        HostileCase{"Post", "POST /api/state HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 405},
        HostileCase{"Put", "PUT /kvz.js HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        HostileCase{"Delete", "DELETE / HTTP/1.1\r\n\r\n", 405},
        HostileCase{"Trace", "TRACE / HTTP/1.1\r\n\r\n", 405},
        HostileCase{"Patch", "PATCH /api/state HTTP/1.1\r\n\r\n", 405},
        HostileCase{"HugeRange", getOf("/api/minutes?" + range(0, 253402300799999LL)), 400},
        HostileCase{"ThirtyTwoDaysOfMinutes", getOf("/api/minutes?" + range(0, 32 * kDay)), 400},
        HostileCase{"ThirtyDaysOfMinutes",
                    getOf("/api/minutes?" + range(kMidnight, kMidnight + 30 * kDay)), 200},
        HostileCase{"NegativeRange", getOf("/api/minutes?from=-86400000&to=0"), 400},
        HostileCase{"ReversedRange", getOf("/api/outages?" + range(kMidnight, kMidnight - 1)), 400},
        HostileCase{"EmptyRange", getOf("/api/outages?" + range(kMidnight, kMidnight)), 400},
        HostileCase{"OverflowingNumber", getOf("/api/minutes?from=0&to=99999999999999999999999"),
                    400},
        HostileCase{"FloatNumber", getOf("/api/minutes?from=1e3&to=2e3"), 400},
        HostileCase{"MissingTo", getOf("/api/sessions?from=0"), 400},
        HostileCase{"NoParameters", getOf("/api/minutes"), 400},
        HostileCase{"ZeroPoints",
                    getOf("/api/minutes?" + range(kMidnight, kMidnight + kDay) + "&points=0"), 400},
        HostileCase{
            "TooManyPoints",
            getOf("/api/minutes?" + range(kMidnight, kMidnight + kDay) + "&points=10000000"), 400},
        HostileCase{"NegativePoints",
                    getOf("/api/minutes?" + range(kMidnight, kMidnight + kDay) + "&points=-5"),
                    400},
        HostileCase{"QueryInjection", getOf("/api/outages?from=0%27%20OR%201=1--&to=1"), 400},
        HostileCase{"ReportBadDate", getOf("/api/report.csv?from=2025-13-40&to=2025-12-16"), 400},
        HostileCase{"ReportTextDate", getOf("/api/report.csv?from=hier&to=aujourd'hui"), 400},
        HostileCase{"ReportTooLong", getOf("/api/report.json?from=2000-01-01&to=2025-12-16"), 400},
        HostileCase{"ReportReversed", getOf("/api/report.csv?from=2025-12-17&to=2025-12-16"), 400},
        HostileCase{"ReportOfADay", getOf("/api/report.csv?from=2025-12-16&to=2025-12-16"), 200},
        HostileCase{"UnknownApi", getOf("/api/delete-everything"), 404},
        HostileCase{"AbsoluteForm", getOf("http://example.org/"), 400},
        HostileCase{"HugeHeader", "GET / HTTP/1.1\r\nX: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n",
                    431},
        HostileCase{"HugeTarget", getOf("/api/minutes?" + QByteArray(100 * 1024, 'a')), 414},
        HostileCase{"NotHttp", "\x16\x03\x01 hello\r\n\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebHostileTest, HeadGivesTheHeadersWithoutTheBody) {
  // The local variable hides the member function of the same name, even within its own
  // initialiser, hence this->.
  const Answer get = this->get("/kvz.js");
  const Answer head = ask("HEAD /kvz.js HTTP/1.1\r\n\r\n");
  ASSERT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.isEmpty());
  // HEAD must announce the size that GET really delivered; a length counted from its own empty
  // body would be 0.
  EXPECT_TRUE(head.head.contains("Content-Length: " + QByteArray::number(get.body.size())));
}

TEST_F(WebHostileTest, TextsAreEscapedInTheirJson) {
  const Answer answer = get("/api/state");
  ASSERT_EQ(answer.status, 200);
  QJsonParseError error;
  const QJsonObject state = QJsonDocument::fromJson(answer.body, &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.body.toStdString();
  // The comparison is made after parsing, so any valid escaping passes, and the text must come
  // back unchanged, control character included.
  EXPECT_EQ(state.value(QStringLiteral("statusText")).toString(), kHostileText);
  EXPECT_EQ(state.value(QStringLiteral("target")).toString(), kHostileText);
  EXPECT_EQ(state.value(QStringLiteral("colour")).toString(), QStringLiteral("lime"));
  // JSON numbers are read as doubles, which hold integers exactly up to 2^53. A time of about
  // 1.8e12 ms is far below that, so exact equality is sound.
  EXPECT_EQ(state.value(QStringLiteral("since")).toDouble(), double(kMidnight + 5'000));
  // The page puts no server text in as markup.
  const Answer script = get("/kvz.js");
  // These search the served script and page as text, so even a comment containing one of the words
  // fails the test.
  EXPECT_FALSE(script.body.contains("innerHTML"));
  EXPECT_FALSE(script.body.contains("insertAdjacentHTML"));
  EXPECT_FALSE(script.body.contains("document.write"));
  const Answer page = get("/");
  EXPECT_FALSE(page.body.contains("<script>")) << "inline script";
  EXPECT_FALSE(page.body.contains("http://")) << "something fetched from outside";
  EXPECT_FALSE(page.body.contains("https://")) << "something fetched from outside";
}

TEST_F(WebHostileTest, MinutesAreReducedKeepingTheLossAndTheWorstRoundTrip) {
  const Answer answer =
      get("/api/minutes?" + range(kMidnight, kMidnight + 2 * kDay) + "&points=100");
  ASSERT_EQ(answer.status, 200);
  const QJsonObject minutes = QJsonDocument::fromJson(answer.body).object();
  // This member counts the minutes that went into the reduction, not the points that came out.
  EXPECT_EQ(minutes.value(QStringLiteral("minutes")).toInt(), 2 * 1440);
  const QJsonArray points = minutes.value(QStringLiteral("points")).toArray();
  EXPECT_LE(points.size(), 100);
  // The lower bound catches a reduction that merges far more than it has to: 2880 minutes into 100
  // points needs only about 29 minutes a point.
  EXPECT_GT(points.size(), 50);
  int lost = 0;
  double worst = 0;
  for (const auto& point : points) {
    lost += point.toObject().value(QStringLiteral("lost")).toInt();
    worst = std::max(worst, point.toObject().value(QStringLiteral("max")).toDouble());
  }
  // Losses are summed and maxima compared over all points, so the totals hold wherever the points'
  // borders fall. An absent member reads as 0 and would fail here.
  EXPECT_EQ(lost, 15);
  EXPECT_EQ(worst, 950);
}

TEST_F(WebHostileTest, OutagesComeWithCauseAndRealBounds) {
  const Answer answer = get("/api/outages?" + range(kMidnight, kMidnight + kDay));
  ASSERT_EQ(answer.status, 200);
  const QJsonArray outages =
      QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("outages")).toArray();
  // The store was told of this outage at its opening and again at its closing, yet it must be
  // listed once. Stopping here also keeps first() from running on an empty array.
  ASSERT_EQ(outages.size(), 1);
  const QJsonObject outage = outages.first().toObject();
  EXPECT_EQ(outage.value(QStringLiteral("kind")).toString(), QStringLiteral("coupure"));
  EXPECT_EQ(outage.value(QStringLiteral("cause")).toString(), QStringLiteral("fournisseur"));
  EXPECT_EQ(outage.value(QStringLiteral("realAtLeastS")).toDouble(), 15);
  EXPECT_EQ(outage.value(QStringLiteral("realAtMostS")).toDouble(), 17);
}

TEST_F(WebHostileTest, AHundredClientsAtOnceAreAllAnswered) {
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 100; ++i) {
    // i is copied because the loop changes it while the threads run. The rest is taken by
    // reference and stays alive until the joins below.
    clients.emplace_back([&, i] {
      const QByteArray target = i % 2 == 0 ? QByteArray("/api/state")
                                           : "/api/minutes?" + range(kMidnight, kMidnight + kDay);
      RawClient client(server_->port());
      client.send(getOf(target));
      // A client that could not connect or got a cut answer parses as status 0 and is simply not
      // counted, so the total of 100 covers those failures too.
      if (parseAnswer(client.readAll(20s)).status == 200) ++answered;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), 100);
}

// 300 clients open a connection and never finish their request: /metrics is still answered at
// once, and each of them is told 408 when its time is up.
TEST_F(WebHostileTest, ClientsThatNeverFinishHoldNobodyUp) {
  WebServer::Limits limits;
  // Shortened so that the 408 answers come well within the six seconds each client waits below.
  // The connection limit keeps its default, and all 300 must fit in it, since a client dropped to
  // make room gets no answer.
  limits.requestTime = 2s;
  start(limits);
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 300; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(stalled.back()->connected());
    // The last header has neither a value nor a line end, so the head stays unfinished however
    // long the server waits.
    stalled.back()->send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  for (int i = 0; i < 5; ++i) {
    const auto took = timeMetrics();
    ASSERT_TRUE(took.has_value());
    EXPECT_LT(took->count(), 1000);
  }
  int timedOut = 0;
  // The clients are read one after another, but their times run out in parallel, so the later
  // answers are already waiting when their turn comes. Each comparison adds 0 or 1.
  for (auto& client : stalled) timedOut += parseAnswer(client->readAll(6s)).status == 408;
  EXPECT_EQ(timedOut, 300);
}

// Past the most connections held at once, the oldest still sending its request makes room.
TEST_F(WebHostileTest, TheOldestStalledClientMakesRoomPastTheLimit) {
  WebServer::Limits limits;
  limits.maxConnections = 50;
  start(limits);
  std::vector<std::unique_ptr<RawClient>> stalled;
  // Four times as many clients as the limit allows, so room has to be made again and again, and
  // once more for the /metrics request that follows.
  for (int i = 0; i < 200; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    stalled.back()->send("GET / HTTP/1.1\r\n");
  }
  const auto took = timeMetrics();
  ASSERT_TRUE(took.has_value());
  EXPECT_LT(took->count(), 1000);
  // The first ones were dropped without an answer.
  EXPECT_TRUE(stalled.front()->readAll(1s).isEmpty());
}

// A client that takes its answer a byte a second holds nobody up.
TEST_F(WebHostileTest, AClientReadingAByteASecondHoldsNobodyUp) {
  RawClient slow(server_->port());
  // A small receive buffer leaves little room for the answer on the client's side. Asking for
  // 10000 points when only 2880 minutes exist keeps the minutes from being merged, which makes the
  // answer long.
  const int small = 1024;
  ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.send(getOf("/api/minutes?" + range(kMidnight, kMidnight + 2 * kDay) + "&points=10000"));
  QByteArray received;
  const auto begin = Clock::now();
  while (Clock::now() - begin < 4s) {
    char byte;
    // The socket blocks, so this waits for the next byte; 0 or -1 would mean the server had given
    // up on a client that is slow but still reading.
    ASSERT_EQ(::recv(slow.fd(), &byte, 1, 0), 1);
    received.append(byte);
    // Meanwhile others are answered at once.
    const auto took = timeMetrics();
    ASSERT_TRUE(took.has_value());
    EXPECT_LT(took->count(), 1000);
    std::this_thread::sleep_for(1s);
  }
  // The fixed text must start with what was received, not the reverse: four seconds at a byte a
  // second give only about "HTTP".
  EXPECT_TRUE(QByteArray("HTTP/1.1 200 OK").startsWith(received)) << received.toStdString();
}

// A download is sent from its file, which the server holds open: whole to a client that takes
// it slowly (the sockets' buffers full), after the file's name is gone, and cut short
// rather than waited on for ever when the file ends before the length announced.
TEST_F(WebHostileTest, ADownloadIsSentFromItsFile) {
  testing::TempDir folder;
  // More than the socket buffers of both sides hold (4 MB and 512 KiB here).
  std::string bytes(8 << 20, '\0');
  // The pattern repeats every 251 bytes, which does not fit evenly into power-of-two blocks. A 64
  // KiB block sent twice or left out shifts the pattern by 65536 % 251 = 25 bytes, so the
  // comparison notices it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
  const std::string path = folder.write("kvz-download.json", bytes);
  std::shared_ptr<const BodyFile> file = BodyFile::open(path);
  ASSERT_TRUE(file);
  // Only the name goes: on Linux the contents stay readable through the descriptor that file holds
  // open.
  std::filesystem::remove(path);
  WebServer server("127.0.0.1:0", [&file](const HttpRequest&) {
    // The body is left empty, so the length and the bytes can only come from bodyFile. The same
    // file serves all three requests below.
    HttpResponse response{200, "application/json", {}, {}};
    response.bodyFile = file;
    return response;
  });
  const QByteArray length = "Content-Length: " + QByteArray::number(qsizetype(bytes.size()));

  RawClient slow(server.port());
  // A few segments' room (a loopback segment is 64 KiB), well below the body.
  const int small = 256 << 10;
  ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.send(getOf("/download"));
  std::this_thread::sleep_for(300ms);  // the server finds the socket full and waits
  const Answer whole = parseAnswer(slow.readAll(20s));
  ASSERT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.head.contains(length)) << whole.head.toStdString();
  EXPECT_EQ(whole.body.size(), qsizetype(bytes.size()));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 8 MiB bodies on a failure.
  EXPECT_TRUE(whole.body == QByteArray::fromStdString(bytes)) << "the bytes differ";

  RawClient head(server.port());
  head.send("HEAD /download HTTP/1.1\r\n\r\n");
  const Answer headers = parseAnswer(head.readAll());
  EXPECT_EQ(headers.status, 200);
  EXPECT_TRUE(headers.head.contains(length));
  EXPECT_TRUE(headers.body.isEmpty());

  // The file shrinks under the server: the client gets what there is, and the end.
  const int writable =
      ::open(("/proc/self/fd/" + std::to_string(file->descriptor())).c_str(), O_WRONLY | O_CLOEXEC);
  // With its name gone, the file was opened again for writing through its entry in /proc/self/fd.
  ASSERT_GE(writable, 0);
  // Cuts the same file from 8 MiB to 1 MiB, which the server sees through the descriptor it
  // already holds.
  ASSERT_EQ(::ftruncate(writable, 1 << 20), 0);
  ::close(writable);
  RawClient cut(server.port());
  cut.send(getOf("/download"));
  const auto begin = Clock::now();
  const Answer shortened = parseAnswer(cut.readAll(10s));
  // readAll would wait ten seconds, so finishing within five shows that the server closed the
  // connection once the file ran out.
  EXPECT_LT(Clock::now() - begin, 5s);
  EXPECT_EQ(shortened.status, 200);
  EXPECT_EQ(shortened.body.size(), qsizetype(1 << 20));
}

}  // namespace
}  // namespace kvz::web
