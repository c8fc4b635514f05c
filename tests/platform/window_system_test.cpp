/*
 * Drives the process-wide window system through one registered class whose procedure logs each
 * message it gets. A fresh window is made before each test, and the log is emptied afterwards, so
 * that a test sees just the messages it causes itself. Creating and destroying call the procedure
 * at once, while posted messages wait until deliver() runs the event loop. The class registration
 * outlives a test, and the window does not.
 */
#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

struct Received {
  WindowHandle window;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  // Slot 0 as it stood while the message was handled, not when the test looks at it.
  std::intptr_t slot;
  bool onMainThread;
};

// The procedure is a plain function with no test object to write to, so the log is shared by the
// whole process and has to be cleared between tests.
std::vector<Received>& received() {
  static std::vector<Received> log;
  return log;
}

std::intptr_t recordingProc(WindowSystem& system, WindowHandle window, std::uint32_t message,
                            std::uintptr_t wParam, std::intptr_t lParam) {
  received().push_back({window, message, wParam, lParam, system.GetWindowLongA(window, 0),
                        QThread::currentThread() == QCoreApplication::instance()->thread()});
  return system.DefWindowProcA(window, message, wParam, lParam);
}

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    received().clear();
    // The window system is shared by all tests here and refuses a second class of the same name,
    // so only the first test to run registers it.
    if (!windows.GetClassInfoA(windows.programInstance(), kClass, nullptr)) {
      WindowClass windowClass;
      windowClass.windowProc = &recordingProc;
      // Four bytes make index 0 the one valid slot, yet that slot holds a full pointer, also where
      // pointers have eight bytes.
      windowClass.windowExtraBytes = 4;
      windowClass.instance = windows.programInstance();
      windowClass.className = kClass;
      ASSERT_TRUE(windows.RegisterClassA(windowClass));
    }
    window = create();
    // Drops the kWmCreate record that create() has just caused.
    received().clear();
  }
  void TearDown() override {
    // A test that destroys the window itself must set the handle to 0 to skip this.
    if (window != 0) windows.DestroyWindow(window);
  }
  WindowHandle create() {
    return windows.CreateWindowExA(kWsExToolWindow, kClass, "", kWsPopup, 0, 0, 0, 0, 0, 0,
                                   windows.programInstance(), nullptr);
  }
  static void deliver() { QCoreApplication::processEvents(); }

  static constexpr const char* kClass = "KvzTestWindowClass";
  WindowSystem& windows = systemWindowSystem();
  WindowHandle window = 0;
};

TEST_F(WindowSystemTest, ClassIsFoundByNameWithoutRegardToCaseAndRegisteredOnce) {
  WindowClass found;
  ASSERT_TRUE(windows.GetClassInfoA(windows.programInstance(), "kvztestwindowclass", &found));
  EXPECT_EQ(found.windowProc, &recordingProc);
  EXPECT_EQ(found.windowExtraBytes, 4);
  // The record found is complete, so the refusal comes from the name being taken.
  EXPECT_FALSE(windows.RegisterClassA(found));
  EXPECT_EQ(GetLastError(), kErrorClassAlreadyExists);
  EXPECT_FALSE(windows.GetClassInfoA(windows.programInstance(), "NoSuchClass", nullptr));
}

TEST_F(WindowSystemTest, ClassRecordWithoutProcedureIsRefused) {
  WindowClass incomplete;
  incomplete.className = "KvzIncompleteClass";
  EXPECT_FALSE(windows.RegisterClassA(incomplete));
}

TEST_F(WindowSystemTest, CreationSendsCreateBeforeReturningAndUnknownClassFails) {
  const WindowHandle second = create();
  ASSERT_NE(second, 0u);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].window, second);
  EXPECT_EQ(received()[0].message, kWmCreate);
  EXPECT_EQ(received()[0].slot, 0);
  EXPECT_NE(second, window);
  windows.DestroyWindow(second);
  EXPECT_EQ(windows.CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
}

TEST_F(WindowSystemTest, SlotZeroHoldsAPointerSizedValue) {
  EXPECT_EQ(windows.GetWindowLongA(window, 0), 0);
  const auto value = reinterpret_cast<std::intptr_t>(this);
  // Setting a slot returns the value it held before: first 0, then the pointer when 5 replaces it.
  EXPECT_EQ(windows.SetWindowLongA(window, 0, value), 0);
  EXPECT_EQ(windows.GetWindowLongA(window, 0), value);
  EXPECT_EQ(windows.SetWindowLongA(window, 0, 5), value);
}

struct BadSlotCase {
  const char* name;
  int index;
};

class WindowSystemBadSlot : public WindowSystemTest,
                            public ::testing::WithParamInterface<BadSlotCase> {};

TEST_P(WindowSystemBadSlot, IsRefusedWithInvalidIndex) {
  // Clears the code first, so that one left by an earlier call cannot pass for this refusal.
  SetLastError(0);
  EXPECT_EQ(windows.SetWindowLongA(window, GetParam().index, 9), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidIndex);
  EXPECT_EQ(windows.GetWindowLongA(window, GetParam().index), 0);
}

// With four extra bytes, index 4 starts just past the end, -4 lies before the start, and 2 is
// inside but not on a slot boundary.
INSTANTIATE_TEST_SUITE_P(Indexes, WindowSystemBadSlot,
                         ::testing::Values(BadSlotCase{"PastTheOnlySlot", 4},
                                           BadSlotCase{"Negative", -4},
                                           BadSlotCase{"Unaligned", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowSystemTest, PostedMessagesArriveThroughTheEventLoopInOrder) {
  ASSERT_TRUE(windows.PostMessageA(window, 0x402, 7, 0x00010000));
  ASSERT_TRUE(windows.PostMessageA(window, 0x403, 8, 0));
  EXPECT_TRUE(received().empty());
  deliver();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0].message, 0x402u);
  EXPECT_EQ(received()[0].wParam, 7u);
  EXPECT_EQ(received()[0].lParam, 0x00010000);
  EXPECT_EQ(received()[1].message, 0x403u);
}

TEST_F(WindowSystemTest, APostedMessageCanBeTakenBackBeforeDelivery) {
  windows.PostMessageA(window, 0x402, 7, 0);
  windows.PostMessageA(window, 0x402, 8, 0);
  // The message number and wParam together pick the entry: 7 is taken out once, a second try finds
  // none, and the entry with 8 stays queued.
  EXPECT_TRUE(windows.RemovePostedMessage(window, 0x402, 7));
  EXPECT_FALSE(windows.RemovePostedMessage(window, 0x402, 7));
  deliver();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].wParam, 8u);
  EXPECT_FALSE(windows.RemovePostedMessage(window, 0x402, 8));  // already delivered
}

TEST_F(WindowSystemTest, DestroyingSendsDestroyAndDropsQueuedMessages) {
  windows.PostMessageA(window, 0x402, 7, 0);
  ASSERT_TRUE(windows.DestroyWindow(window));
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].message, kWmDestroy);
  // The old handle is kept to show that later calls refuse it.
  const WindowHandle destroyed = window;
  window = 0;
  deliver();
  EXPECT_EQ(received().size(), 1u);
  EXPECT_FALSE(windows.PostMessageA(destroyed, 0x402, 1, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  EXPECT_FALSE(windows.DestroyWindow(destroyed));
  EXPECT_EQ(windows.GetWindowLongA(destroyed, 0), 0);
}

TEST_F(WindowSystemTest, MessagesPostedFromAnotherThreadRunOnTheWindowsThread) {
  std::thread poster([this] {
    for (std::uintptr_t i = 1; i <= 3; ++i) windows.PostMessageA(window, 0x402, i, 0);
  });
  // Joining before the loop runs means all three messages are queued first, so one deliver() is
  // enough and their order is fixed.
  poster.join();
  deliver();
  ASSERT_EQ(received().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received()[i].wParam, i + 1);
    EXPECT_TRUE(received()[i].onMainThread);
  }
}

}  // namespace
}  // namespace kvz::platform
