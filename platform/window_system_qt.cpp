#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"
#include "platform/window_system.h"

namespace kvz::platform {
namespace {

// Windows are table entries; each has a plain QObject living in the thread that made the
// window, so posted messages are queued calls on that object and the thread's event loop runs
// them. Handles are never reused, so a message for a destroyed window cannot reach a new one.
class QtWindowSystem final : public WindowSystem {
 public:
  InstanceHandle programInstance() const override {
    static const char anchor = 0;
    return reinterpret_cast<InstanceHandle>(&anchor);
  }

  bool GetClassInfoA(InstanceHandle instance, const std::string& className,
                     WindowClass* info) override {
    std::lock_guard lock(mutex_);
    auto found = classes_.find(lowerCase(className));
    if (found == classes_.end() || found->second.instance != instance) {
      SetLastError(kErrorCannotFindWndClass);
      return false;
    }
    if (info != nullptr) *info = found->second;
    return true;
  }

  bool RegisterClassA(const WindowClass& windowClass) override {
    if (windowClass.windowProc == nullptr || windowClass.className.empty() ||
        windowClass.windowExtraBytes < 0 || windowClass.classExtraBytes < 0) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    std::lock_guard lock(mutex_);
    if (!classes_.emplace(lowerCase(windowClass.className), windowClass).second) {
      SetLastError(kErrorClassAlreadyExists);
      return false;
    }
    return true;
  }

  WindowHandle CreateWindowExA(std::uint32_t, const std::string& className, const std::string&,
                               std::uint32_t, int, int, int, int, WindowHandle, std::uintptr_t,
                               InstanceHandle, void*) override {
    WindowHandle handle = 0;
    WindowProc procedure = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto found = classes_.find(lowerCase(className));
      if (found == classes_.end()) {
        SetLastError(kErrorCannotFindWndClass);
        return 0;
      }
      handle = nextHandle_++;
      Window& window = windows_[handle];
      window.procedure = procedure = found->second.windowProc;
      window.slotValues.assign((found->second.windowExtraBytes + 3) / 4, 0);
      window.receiver = new QObject;  // belongs to the calling thread
    }
    procedure(*this, handle, kWmCreate, 0, 0);
    return handle;
  }

  bool DestroyWindow(WindowHandle handle) override {
    WindowProc procedure = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto found = windows_.find(handle);
      if (found == windows_.end()) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
      }
      procedure = found->second.procedure;
    }
    procedure(*this, handle, kWmDestroy, 0, 0);
    std::lock_guard lock(mutex_);
    auto found = windows_.find(handle);
    if (found == windows_.end()) return true;  // destroyed while handling its kWmDestroy
    QObject* receiver = found->second.receiver;
    windows_.erase(found);
    // Deleting the receiver discards the queued calls that still target it.
    if (receiver->thread() == QThread::currentThread()) {
      delete receiver;
    } else {
      receiver->deleteLater();
    }
    return true;
  }

  std::intptr_t SetWindowLongA(WindowHandle handle, int index, std::intptr_t value) override {
    std::lock_guard lock(mutex_);
    std::intptr_t* slot = findSlot(handle, index);
    if (slot == nullptr) return 0;
    const std::intptr_t previous = *slot;
    *slot = value;
    return previous;
  }

  std::intptr_t GetWindowLongA(WindowHandle handle, int index) override {
    std::lock_guard lock(mutex_);
    std::intptr_t* slot = findSlot(handle, index);
    return slot == nullptr ? 0 : *slot;
  }

  std::intptr_t DefWindowProcA(WindowHandle, std::uint32_t, std::uintptr_t,
                               std::intptr_t) override {
    return 0;  // hidden windows have no default behaviour worth modelling
  }

  bool PostMessageA(WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) override {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(handle);
    if (found == windows_.end()) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    const std::uint64_t id = nextMessageId_++;
    found->second.queue.push_back(Posted{id, message, wParam, lParam});
    // Queued under the lock, so the receiver cannot be deleted in between.
    QMetaObject::invokeMethod(
        found->second.receiver, [this, handle, id] { deliver(handle, id); }, Qt::QueuedConnection);
    return true;
  }

  bool RemovePostedMessage(WindowHandle handle, std::uint32_t message,
                           std::uintptr_t wParam) override {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(handle);
    if (found == windows_.end()) return false;
    auto& queue = found->second.queue;
    auto posted = std::find_if(queue.begin(), queue.end(), [&](const Posted& p) {
      return p.message == message && p.wParam == wParam;
    });
    if (posted == queue.end()) return false;
    queue.erase(posted);
    return true;
  }

 private:
  struct Posted {
    std::uint64_t id;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  struct Window {
    WindowProc procedure = nullptr;
    std::vector<std::intptr_t> slotValues;
    QObject* receiver = nullptr;
    std::list<Posted> queue;
  };

  std::intptr_t* findSlot(WindowHandle handle, int index) {
    auto found = windows_.find(handle);
    if (found == windows_.end()) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    if (index < 0 || index % 4 != 0 || std::size_t(index / 4) >= found->second.slotValues.size()) {
      SetLastError(kErrorInvalidIndex);
      return nullptr;
    }
    return &found->second.slotValues[index / 4];
  }

  // Runs on the window's thread. An exception thrown by the window procedure goes on to the
  // event loop's dispatcher (the application's notify), as it would from any other handler.
  void deliver(WindowHandle handle, std::uint64_t id) {
    Posted message{};
    WindowProc procedure = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto found = windows_.find(handle);
      if (found == windows_.end()) return;
      auto& queue = found->second.queue;
      auto posted =
          std::find_if(queue.begin(), queue.end(), [id](const Posted& p) { return p.id == id; });
      if (posted == queue.end()) return;  // taken back before delivery
      message = *posted;
      queue.erase(posted);
      procedure = found->second.procedure;
    }
    procedure(*this, handle, message.message, message.wParam, message.lParam);
  }

  std::mutex mutex_;
  std::map<std::string, WindowClass> classes_;  // by lower-case name: class names ignore case
  std::map<WindowHandle, Window> windows_;
  WindowHandle nextHandle_ = 0x10010;
  std::uint64_t nextMessageId_ = 1;
};

}  // namespace

WindowSystem& systemWindowSystem() {
  // Never destroyed: windows may outlive static destruction order, and their receivers belong
  // to Qt threads.
  static QtWindowSystem* system = new QtWindowSystem;
  return *system;
}

}  // namespace kvz::platform
