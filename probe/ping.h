#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/icmp_echo_reply.h"
#include "platform/name_lookup.h"
#include "platform/window_system.h"
#include "probe/icmp_engine.h"
#include "probe/probe_platform.h"

namespace kvz::probe {

// The ping component: one echo engine with its settings and events passed on, plus a name
// lookup that does not block, answered through a hidden window on the creating thread's event
// loop.
class TPing : public QObject {
 public:
  using TDnsLookupDone = std::function<void(TPing* Sender, std::uint16_t Error)>;
  using TPingReply = std::function<void(TPing* Sender, TICMP* Icmp, std::int32_t Status)>;
  using TPingRequest = std::function<void(TPing* Sender, TICMP* Icmp)>;
  using TPingDisplay = std::function<void(TPing* Sender, TICMP* Icmp, const std::string& Msg)>;

  // The window message that carries a lookup answer.
  static constexpr std::uint32_t kLookupAnswerMessage = platform::kWmUser + 2;
  static constexpr int kLookupBufferSize = 1025;
  static constexpr char kWindowClassName[] = "QelPingWindowClass";

  // Throws TICMPException when the engine cannot be made.
  explicit TPing(QObject* owner, const ProbePlatform& platform = ProbePlatform::system());
  ~TPing() override;

  std::string Address() const;
  void setAddress(const std::string& address);
  std::int32_t Size() const;
  void setSize(std::int32_t size);
  std::int32_t Timeout() const;
  void setTimeout(std::int32_t timeout);
  std::int32_t TTL() const;
  void setTTL(std::int32_t ttl);
  std::int32_t Flags() const;
  void setFlags(std::int32_t flags);

  const std::string& LookupResult() const { return LookupResult_; }
  platform::IcmpEchoReply LastReply() const;
  // The hidden window (0 when it could not be made) and the pending lookup (0 when idle).
  platform::WindowHandle HiddenWindow() const { return HiddenWindow_; }
  platform::RequestHandle LookupRequest() const { return LookupRequest_; }

  virtual std::int32_t SendEcho();
  // Throws std::runtime_error "<host>: can't start DNS lookup, error #<code>".
  virtual void LookupHost(const std::string& host);
  // Throws std::runtime_error "WSACancelAsyncRequest failed, error #<code>".
  void CancelLookup();

  TDnsLookupDone OnDnsLookupDone;
  TPingReply OnEchoReply;
  TPingRequest OnEchoRequest;
  TPingDisplay OnDisplay;

 private:
  static std::intptr_t HiddenWindowProc(platform::WindowSystem& system,
                                        platform::WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam);
  platform::WindowHandle CreateHiddenWindow();
  void HandleLookupAnswer(std::uintptr_t wParam, std::intptr_t lParam);
  void PassDisplay(TICMP* icmp, const std::string& msg);
  void PassEchoRequest(TICMP* icmp);
  void PassEchoReply(TICMP* icmp, std::int32_t status);

  struct alignas(std::max_align_t) LookupBufferBytes {
    char bytes[kLookupBufferSize];
  };

  ProbePlatform Platform_;
  std::unique_ptr<TICMP> Engine;
  platform::WindowHandle HiddenWindow_ = 0;
  // On the heap so that it can outlive the component when the platform refuses to cancel a
  // lookup during destruction (the platform may still write the answer into it).
  std::unique_ptr<LookupBufferBytes> LookupBuffer;
  platform::RequestHandle LookupRequest_ = 0;
  std::string LookupResult_;
};

}  // namespace kvz::probe
