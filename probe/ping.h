#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/icmp_echo_reply.h"
#include "platform/name_lookup.h"
#include "probe/icmp_engine.h"
#include "probe/probe_platform.h"

namespace kvz::probe {

// The ping component: one echo engine with its settings and events passed on, plus a name
// lookup that does not block, answered through the creating thread's event loop.
class TPing : public QObject {
 public:
  using TDnsLookupDone = std::function<void(TPing* Sender, std::uint16_t Error)>;
  using TPingReply = std::function<void(TPing* Sender, TICMP* Icmp, std::int32_t Status)>;
  using TPingRequest = std::function<void(TPing* Sender, TICMP* Icmp)>;
  using TPingDisplay = std::function<void(TPing* Sender, TICMP* Icmp, const std::string& Msg)>;

  // The room a lookup's host entry has, laid out as the socket library's hostent: an answer
  // that does not fit ends the lookup with 10055.
  static constexpr std::size_t kLookupBufferSize = 1025;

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
  // The pending lookup (0 when idle).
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
  void HandleLookupAnswer(std::uint64_t lookup, std::int32_t error,
                          const platform::HostEntry* entry);
  void PassDisplay(TICMP* icmp, const std::string& msg);
  void PassEchoRequest(TICMP* icmp);
  void PassEchoReply(TICMP* icmp, std::int32_t status);

  ProbePlatform Platform_;
  std::unique_ptr<TICMP> Engine;
  platform::RequestHandle LookupRequest_ = 0;
  // Counts the lookups started, so an answer can tell whether it belongs to the latest one.
  std::uint64_t LookupSerial_ = 0;
  std::string LookupResult_;
};

}  // namespace kvz::probe
