// The real c-ares lookup inside an isolated network namespace: names from /etc/hosts answer,
// every other name fails because no name server can be reached.
#include "platform/cares_name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

#include "platform/hostent_buffer.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"
#include "tests/platform/isolated_network.h"

namespace kvz::platform {
namespace {

constexpr std::uint32_t kAnswer = kWmUser + 2;

struct Answer {
  std::uintptr_t request;
  std::uint16_t error;
};

std::vector<Answer>& answers() {
  static std::vector<Answer> log;
  return log;
}

std::intptr_t answerProc(WindowSystem& system, WindowHandle window, std::uint32_t message,
                         std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == kAnswer) {
    answers().push_back({wParam, std::uint16_t(std::uintptr_t(lParam) >> 16)});
  }
  return system.DefWindowProcA(window, message, wParam, lParam);
}

class CaresLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    answers().clear();
    if (!windows.GetClassInfoA(windows.programInstance(), "KvzLookupTestClass", nullptr)) {
      WindowClass windowClass;
      windowClass.windowProc = &answerProc;
      windowClass.windowExtraBytes = 4;
      windowClass.instance = windows.programInstance();
      windowClass.className = "KvzLookupTestClass";
      ASSERT_TRUE(windows.RegisterClassA(windowClass));
    }
    window = windows.CreateWindowExA(0, "KvzLookupTestClass", "", 0, 0, 0, 0, 0, 0, 0,
                                     windows.programInstance(), nullptr);
    ASSERT_NE(window, 0u);
    buffer.assign(1025 + 64, char(0xA5));
  }
  void TearDown() override {
    lookup.reset();
    if (window) windows.DestroyWindow(window);
  }

  RequestHandle start(const std::string& name, int length = 1025) {
    return lookup->WSAAsyncGetHostByName(window, kAnswer, name, buffer.data(), length);
  }
  // Runs the event loop until an answer arrives or the time is up.
  void waitForAnswers(std::size_t count, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (answers().size() < count && timer.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  WindowSystem& windows = systemWindowSystem();
  WindowHandle window = 0;
  std::vector<char> buffer;
  std::unique_ptr<CaresNameLookup> lookup =
      std::make_unique<CaresNameLookup>(windows, CaresNameLookup::Settings{200, 1, 1500, ""});
};

TEST_F(CaresLookupTest, NameFromTheHostsFileAnswersThroughTheWindow) {
  const RequestHandle request = start("localhost");
  ASSERT_NE(request, 0u);
  EXPECT_TRUE(answers().empty());  // never before the call returns
  waitForAnswers(1, 3000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].request, request);
  EXPECT_EQ(answers()[0].error, 0);
  ASSERT_TRUE(firstHostEntAddress(buffer.data()).has_value());
  EXPECT_EQ(inetNtoa(*firstHostEntAddress(buffer.data())), "127.0.0.1");
  for (std::size_t i = 1025; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], char(0xA5));
}

TEST_F(CaresLookupTest, NameNoServerAnswersEndsWithTryAgainWithinTheDeadline) {
  QElapsedTimer timer;
  timer.start();
  ASSERT_NE(start("kvz-unreachable-name.test"), 0u);
  waitForAnswers(1, 5000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].error, kWsaTryAgain);
  EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(CaresLookupTest, NameServerThatNeverAnswersEndsWithTryAgainAtTheDeadline) {
  // A name server on loopback that takes the query and never answers.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  CaresNameLookup::Settings settings{2000, 3, 700, ""};
  settings.nameServers = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  lookup = std::make_unique<CaresNameLookup>(windows, settings);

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
  EXPECT_GE(elapsed, 650);
  // c-ares keeps waiting for its own time-out; that late end must not answer again.
  waitForAnswers(2, 300);
  EXPECT_EQ(answers().size(), 1u);
}

TEST_F(CaresLookupTest, AnswerTooLargeForTheBufferIsNoBuffersAndWritesNothingPastIt) {
  ASSERT_NE(start("localhost", 40), 0u);
  waitForAnswers(1, 3000);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].error, kWsaEnobufs);
  for (std::size_t i = 40; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], char(0xA5));
}

TEST_F(CaresLookupTest, CancelledLookupNeverAnswers) {
  const RequestHandle request = start("localhost");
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
  EXPECT_NE(lookup->WSACancelAsyncRequest(request + 100), 0);
  EXPECT_EQ(WSAGetLastError(), kWsaEinval);
}

TEST_F(CaresLookupTest, NoWindowNoLookup) {
  EXPECT_EQ(lookup->WSAAsyncGetHostByName(0, kAnswer, "localhost", buffer.data(), 1025), 0u);
  EXPECT_EQ(WSAGetLastError(), kWsaEinval);
}

TEST_F(CaresLookupTest, AnswersGoToTheirOwnRequests) {
  const RequestHandle first = start("localhost");
  std::vector<char> other(1025);
  const RequestHandle second = lookup->WSAAsyncGetHostByName(
      window, kAnswer, "kvz-unreachable-name.test", other.data(), int(other.size()));
  ASSERT_NE(first, second);
  waitForAnswers(2, 5000);
  ASSERT_EQ(answers().size(), 2u);
  for (const Answer& answer : answers()) {
    EXPECT_EQ(answer.error, answer.request == first ? 0 : kWsaTryAgain);
  }
}

}  // namespace
}  // namespace kvz::platform
