#include "probe/ping.h"

#include <QtGlobal>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/hostent_buffer.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::probe {

TPing::TPing(QObject* owner, const ProbePlatform& platform)
    : QObject(owner), Platform_(platform), LookupBuffer(std::make_unique<LookupBufferBytes>()) {
  Engine = std::make_unique<TICMP>(Platform_);  // its TICMPException leaves the creation
  Engine->OnDisplay = [this](TICMP* icmp, const std::string& msg) { PassDisplay(icmp, msg); };
  Engine->OnEchoRequest = [this](TICMP* icmp) { PassEchoRequest(icmp); };
  Engine->OnEchoReply = [this](TICMP* icmp, std::int32_t status) { PassEchoReply(icmp, status); };
  HiddenWindow_ = CreateHiddenWindow();
}

TPing::~TPing() {
  // A pending lookup ends with 10004 while the window and the engine still exist. Neither a
  // refused cancel nor a throwing handler may stop the teardown: the window and the engine are
  // released whatever happens.
  try {
    CancelLookup();
  } catch (const std::exception& error) {
    qWarning("Ping component teardown: %s", error.what());
  } catch (...) {
    qWarning("Ping component teardown: unknown exception from a lookup handler");
  }
  if (LookupRequest_ != 0) {
    // The platform would not cancel: it may still write its answer into the buffer, so the
    // buffer is kept for the rest of the run (1 KiB each time) rather than freed under its feet.
    static std::mutex abandonedMutex;
    static auto* abandoned = new std::vector<std::unique_ptr<LookupBufferBytes>>;
    std::lock_guard lock(abandonedMutex);
    abandoned->push_back(std::move(LookupBuffer));
    LookupRequest_ = 0;
  }
  if (HiddenWindow_ != 0) {
    Platform_.windows->DestroyWindow(HiddenWindow_);
    HiddenWindow_ = 0;
  }
  Engine.reset();
}

std::string TPing::Address() const {
  return Engine ? Engine->Address() : std::string();
}
void TPing::setAddress(const std::string& address) {
  if (Engine) Engine->setAddress(address);
}
std::int32_t TPing::Size() const {
  return Engine ? Engine->Size() : 0;
}
void TPing::setSize(std::int32_t size) {
  if (Engine) Engine->setSize(size);
}
std::int32_t TPing::Timeout() const {
  return Engine ? Engine->Timeout() : 0;
}
void TPing::setTimeout(std::int32_t timeout) {
  if (Engine) Engine->setTimeout(timeout);
}
std::int32_t TPing::TTL() const {
  return Engine ? Engine->TTL() : 0;
}
void TPing::setTTL(std::int32_t ttl) {
  if (Engine) Engine->setTTL(ttl);
}
std::int32_t TPing::Flags() const {
  return Engine ? Engine->Flags() : 0;
}
void TPing::setFlags(std::int32_t flags) {
  if (Engine) Engine->setFlags(flags);
}

platform::IcmpEchoReply TPing::LastReply() const {
  return Engine ? Engine->LastReply() : platform::IcmpEchoReply{};
}

std::int32_t TPing::SendEcho() {
  return Engine ? Engine->SendEcho() : 0;
}

void TPing::LookupHost(const std::string& host) {
  if (LookupRequest_ != 0) {
    // Abandoned silently, whatever the platform says.
    Platform_.lookups->WSACancelAsyncRequest(LookupRequest_);
    LookupRequest_ = 0;
  }
  LookupResult_.clear();

  const std::uint32_t address = platform::inetAddr(host);
  if (address != platform::kInaddrNone) {
    LookupResult_ = platform::inetNtoa(address);
    if (OnDnsLookupDone) OnDnsLookupDone(this, 0);
    return;
  }

  LookupRequest_ = Platform_.lookups->WSAAsyncGetHostByName(
      HiddenWindow_, kLookupAnswerMessage, host, LookupBuffer->bytes, kLookupBufferSize);
  if (LookupRequest_ == 0) {
    throw std::runtime_error(host + ": can't start DNS lookup, error #" +
                             std::to_string(platform::WSAGetLastError()));
  }
}

void TPing::CancelLookup() {
  if (LookupRequest_ == 0) return;
  if (Platform_.lookups->WSACancelAsyncRequest(LookupRequest_) != 0) {
    throw std::runtime_error("WSACancelAsyncRequest failed, error #" +
                             std::to_string(platform::WSAGetLastError()));
  }
  LookupRequest_ = 0;
  if (OnDnsLookupDone) OnDnsLookupDone(this, std::uint16_t(platform::kWsaEintr));
}

platform::WindowHandle TPing::CreateHiddenWindow() {
  platform::WindowSystem& windows = *Platform_.windows;
  const platform::InstanceHandle instance = windows.programInstance();
  platform::WindowClass registered;
  if (!windows.GetClassInfoA(instance, kWindowClassName, &registered)) {
    platform::WindowClass windowClass;
    windowClass.style = 0;
    windowClass.windowProc = &TPing::HiddenWindowProc;
    windowClass.classExtraBytes = 0;
    windowClass.windowExtraBytes = 4;  // one slot: the component
    windowClass.instance = instance;
    windowClass.className = kWindowClassName;
    if (!windows.RegisterClassA(windowClass)) return 0;
  }
  const platform::WindowHandle window =
      windows.CreateWindowExA(platform::kWsExToolWindow, kWindowClassName, "", platform::kWsPopup,
                              0, 0, 0, 0, 0, 0, instance, nullptr);
  if (window != 0) windows.SetWindowLongA(window, 0, reinterpret_cast<std::intptr_t>(this));
  return window;
}

std::intptr_t TPing::HiddenWindowProc(platform::WindowSystem& system, platform::WindowHandle window,
                                      std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  auto* component = reinterpret_cast<TPing*>(system.GetWindowLongA(window, 0));
  if (component == nullptr) return system.DefWindowProcA(window, message, wParam, lParam);
  if (message == kLookupAnswerMessage) {
    component->HandleLookupAnswer(wParam, lParam);
    return 0;
  }
  return system.DefWindowProcA(component->HiddenWindow_, message, wParam, lParam);
}

void TPing::HandleLookupAnswer(std::uintptr_t wParam, std::intptr_t lParam) {
  if (LookupRequest_ == 0 || wParam != LookupRequest_) return;  // cancelled or replaced
  LookupRequest_ = 0;
  const auto error = std::uint16_t((std::uintptr_t(lParam) >> 16) & 0xFFFF);
  if (error == 0) {
    if (std::optional<std::uint32_t> address = platform::firstHostEntAddress(LookupBuffer->bytes)) {
      LookupResult_ = platform::inetNtoa(*address);
    }
  }
  if (OnDnsLookupDone) OnDnsLookupDone(this, error);
}

void TPing::PassDisplay(TICMP* icmp, const std::string& msg) {
  if (OnDisplay) OnDisplay(this, icmp, msg);
}

void TPing::PassEchoRequest(TICMP* icmp) {
  if (OnEchoRequest) OnEchoRequest(this, icmp);
}

void TPing::PassEchoReply(TICMP* icmp, std::int32_t status) {
  if (OnEchoReply) OnEchoReply(this, icmp, status);
}

}  // namespace kvz::probe
