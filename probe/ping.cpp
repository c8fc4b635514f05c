/*
 * Forwards settings and echoes to an owned TICMP and resolves host names through the platform's
 * asynchronous lookup. SendEcho runs the engine directly, and the engine's events come back
 * through the Pass methods to this object's handlers before it returns. Lookups run apart from the
 * engine: LookupHost starts one, and HandleLookupAnswer or CancelLookup ends it through
 * OnDnsLookupDone. LookupRequest_ is nonzero only while a lookup is pending. The address found
 * goes to LookupResult_ and is not passed to the engine.
 */
#include "probe/ping.h"

#include <QtGlobal>
#include <stdexcept>

#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::probe {

TPing::TPing(QObject* owner, const ProbePlatform& platform) : QObject(owner), Platform_(platform) {
  Engine = std::make_unique<TICMP>(Platform_);  // its TICMPException leaves the creation
  // The lambdas hold a plain this, which stays valid because this object owns the engine. The Pass
  // methods read the public handlers at call time, so those can be set or replaced after
  // construction.
  Engine->OnDisplay = [this](TICMP* icmp, const std::string& msg) { PassDisplay(icmp, msg); };
  Engine->OnEchoRequest = [this](TICMP* icmp) { PassEchoRequest(icmp); };
  Engine->OnEchoReply = [this](TICMP* icmp, std::int32_t status) { PassEchoReply(icmp, status); };
}

TPing::~TPing() {
  // A pending lookup ends with 10004 while the engine still exists. Neither a refused cancel nor
  // a throwing handler may stop the teardown: the engine is released whatever happens, and an
  // answer the platform would not cancel finds the component gone (its QPointer is null).
  try {
    CancelLookup();
  } catch (const std::exception& error) {
    qWarning("Ping component teardown: %s", error.what());
  } catch (...) {
    qWarning("Ping component teardown: unknown exception from a lookup handler");
  }
  LookupRequest_ = 0;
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
  // Cleared first, so a lookup that fails or is cancelled leaves no earlier host's address behind.
  LookupResult_.clear();

  const std::uint32_t address = platform::inetAddr(host);
  if (address != platform::kInaddrNone) {
    LookupResult_ = platform::inetNtoa(address);
    // Dotted text needs no request, so the handler runs before LookupHost returns.
    if (OnDnsLookupDone) OnDnsLookupDone(this, 0);
    return;
  }

  // If lookup 1 is replaced by lookup 2, a late answer carries 1 while LookupSerial_ is 2, and
  // HandleLookupAnswer drops it.
  const std::uint64_t lookup = ++LookupSerial_;
  LookupRequest_ = Platform_.lookups->WSAAsyncGetHostByName(
      host, kLookupBufferSize,
      [self = QPointer<TPing>(this), lookup](std::int32_t error, const platform::HostEntry* entry) {
        if (self) self->HandleLookupAnswer(lookup, error, entry);
      });
  if (LookupRequest_ == 0) {
    throw std::runtime_error(host + ": can't start DNS lookup, error #" +
                             std::to_string(platform::WSAGetLastError()));
  }
}

void TPing::CancelLookup() {
  if (LookupRequest_ == 0) return;
  // A refused cancel throws with LookupRequest_ still set, so the lookup stays pending and its
  // answer is still accepted.
  if (Platform_.lookups->WSACancelAsyncRequest(LookupRequest_) != 0) {
    throw std::runtime_error("WSACancelAsyncRequest failed, error #" +
                             std::to_string(platform::WSAGetLastError()));
  }
  LookupRequest_ = 0;
  if (OnDnsLookupDone) OnDnsLookupDone(this, std::uint16_t(platform::kWsaEintr));
}

void TPing::HandleLookupAnswer(std::uint64_t lookup, std::int32_t error,
                               const platform::HostEntry* entry) {
  // The answer of a lookup cancelled or replaced meanwhile changes nothing.
  if (LookupRequest_ == 0 || lookup != LookupSerial_) return;
  // Cleared before the handler runs, so the handler can start another lookup without cancelling
  // this finished one.
  LookupRequest_ = 0;
  const auto code = std::uint16_t(error & 0xFFFF);
  // Code 0 can reach the handler with LookupResult_ empty, when the entry is null or lists no
  // address.
  if (code == 0 && entry != nullptr && !entry->addresses.empty()) {
    LookupResult_ = platform::inetNtoa(entry->addresses.front());
  }
  if (OnDnsLookupDone) OnDnsLookupDone(this, code);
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
