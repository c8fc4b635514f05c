#pragma once

#include <cstdint>
#include <string>

namespace kvz::platform {

using WindowHandle = std::uintptr_t;    // 0: no window
using InstanceHandle = std::uintptr_t;  // the program's module instance

class WindowSystem;

// A window procedure. It is told which window system dispatched the message, so it can read
// the window's slots and fall back to the default procedure of that same system.
using WindowProc = std::intptr_t (*)(WindowSystem& system, WindowHandle window,
                                     std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

inline constexpr std::uint32_t kWmCreate = 0x0001;
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kWsExToolWindow = 0x00000080;
inline constexpr std::uint32_t kWsPopup = 0x80000000;

// A window class record. Window extra bytes are counted in 4-byte slots as the class record
// describes them, but each slot holds a pointer-sized value, so a slot can refer to an object
// on a 64-bit system.
struct WindowClass {
  std::uint32_t style = 0;
  WindowProc windowProc = nullptr;
  int classExtraBytes = 0;
  int windowExtraBytes = 0;
  InstanceHandle instance = 0;
  std::string className;
};

// Hidden windows and posted messages: enough of a window system for a component that receives
// answers from background services as messages through its thread's event loop.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual InstanceHandle programInstance() const = 0;
  // True, with the record filled when info is not null, when the class is registered.
  virtual bool GetClassInfoA(InstanceHandle instance, const std::string& className,
                             WindowClass* info) = 0;
  // True on success; false (GetLastError) for a class that exists or a record without a
  // procedure or name.
  virtual bool RegisterClassA(const WindowClass& windowClass) = 0;
  // A window owned by the calling thread, or 0. The procedure receives kWmCreate before the
  // call returns.
  virtual WindowHandle CreateWindowExA(std::uint32_t exStyle, const std::string& className,
                                       const std::string& title, std::uint32_t style, int x, int y,
                                       int width, int height, WindowHandle parent,
                                       std::uintptr_t menu, InstanceHandle instance,
                                       void* createParam) = 0;
  // Sends kWmDestroy to the procedure, then forgets the window: messages still queued for it
  // are dropped. False for an unknown window.
  virtual bool DestroyWindow(WindowHandle window) = 0;
  // Slot access by byte index (0 for the first slot). Set returns the previous value. Both give
  // 0 with GetLastError set for an unknown window or a bad index.
  virtual std::intptr_t SetWindowLongA(WindowHandle window, int index, std::intptr_t value) = 0;
  virtual std::intptr_t GetWindowLongA(WindowHandle window, int index) = 0;
  virtual std::intptr_t DefWindowProcA(WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // Queues a message for the window; callable from any thread. The event loop of the thread
  // that made the window delivers it to the window procedure. False for an unknown window.
  virtual bool PostMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) = 0;
  // Takes back the first queued, not yet delivered message with this number and first
  // parameter. True when one was removed.
  virtual bool RemovePostedMessage(WindowHandle window, std::uint32_t message,
                                   std::uintptr_t wParam) = 0;
};

// The real one, on the Qt event loop.
WindowSystem& systemWindowSystem();

}  // namespace kvz::platform
