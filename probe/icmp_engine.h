#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/icmp_echo_reply.h"
#include "platform/module_loader.h"
#include "probe/probe_platform.h"

namespace kvz::probe {

// A failed start of the echo engine.
class TICMPException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends one ICMP echo request to one IPv4 target and reports the outcome through its events.
// Holds the socket library, the ICMP module and an ICMP handle for its whole life.
class TICMP {
 public:
  using TDisplay = std::function<void(TICMP* Sender, const std::string& Msg)>;
  using TEchoRequest = std::function<void(TICMP* Sender)>;
  using TEchoReply = std::function<void(TICMP* Sender, std::int32_t Status)>;

  // The 45 characters that open every request's payload.
  static constexpr char kSignature[] = "Orvatel KVZ internet line monitor echo probe.";

  // Throws TICMPException, after releasing whatever it had acquired.
  explicit TICMP(const ProbePlatform& platform = ProbePlatform::system());
  ~TICMP();
  TICMP(const TICMP&) = delete;
  TICMP& operator=(const TICMP&) = delete;

  // Only a different text (exact comparison) forgets the resolved address.
  const std::string& Address() const { return Address_; }
  void setAddress(const std::string& address);
  std::int32_t Size() const { return Size_; }
  void setSize(std::int32_t size) { Size_ = size; }
  std::int32_t Timeout() const { return Timeout_; }
  void setTimeout(std::int32_t timeout) { Timeout_ = timeout; }
  std::int32_t TTL() const { return TTL_; }
  void setTTL(std::int32_t ttl) { TTL_ = ttl; }
  std::int32_t Flags() const { return Flags_; }
  void setFlags(std::int32_t flags) { Flags_ = flags; }

  const platform::IcmpEchoReply& LastReply() const { return LastReply_; }
  const std::string& ResolvedName() const { return ResolvedName_; }
  const std::string& DottedAddress() const { return DottedAddress_; }
  std::int32_t LastErrorCode() const { return LastErrorCode_; }
  bool AddressResolved() const { return AddressResolved_; }

  // Sends one echo; returns the number of replies (0: none, failure, or no usable address).
  std::int32_t SendEcho();

  TDisplay OnDisplay;
  TEchoRequest OnEchoRequest;
  TEchoReply OnEchoReply;

 private:
  void Release() noexcept;
  void Resolve();
  void Display(const std::string& msg);

  ProbePlatform Platform_;
  bool SocketsStarted_ = false;
  platform::ModuleHandle IcmpLibrary = 0;
  platform::IcmpCreateFileProc IcmpCreateFile;
  platform::IcmpCloseHandleProc IcmpCloseHandle;
  platform::IcmpSendEchoProc IcmpSendEcho;
  platform::IcmpHandle IcmpHandle = platform::kInvalidIcmpHandle;
  platform::IcmpEchoReply LastReply_{};
  std::string Address_;
  std::string ResolvedName_;
  std::string DottedAddress_;
  std::uint32_t TargetAddress_ = 0;
  std::int32_t Size_ = 56;
  std::int32_t Timeout_ = 4000;
  std::int32_t TTL_ = 64;
  std::int32_t Flags_ = 0;
  std::int32_t LastErrorCode_ = 0;
  bool AddressResolved_ = false;
};

}  // namespace kvz::probe
