#include "probe/icmp_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::probe {
namespace {

constexpr std::uint16_t kSocketVersion11 = 0x0101;
constexpr std::size_t kSignatureLength = sizeof(TICMP::kSignature) - 1;
static_assert(kSignatureLength == 45);

// A request carries at most 65535 bytes: the size handed to the ICMP service is 16 bits wide.
// A Size outside 0..65535 is clamped into that range, so the request buffer, the size announced
// and the reply buffer always agree and no allocation exceeds 64 KiB plus one record: a negative
// Size sends no data, a larger one sends 65535 bytes (which no IPv4 datagram can carry, so the
// service reports the failure and the echo gets no reply).
std::size_t requestSizeOf(std::int32_t size) {
  return std::size_t(std::clamp<std::int32_t>(size, 0, 65535));
}

template <typename Proc>
Proc entryPointOf(const platform::EntryPoint& entry) {
  const Proc* proc = std::get_if<Proc>(&entry);
  return proc != nullptr && *proc ? *proc : Proc{};
}

}  // namespace

TICMP::TICMP(const ProbePlatform& platform) : Platform_(platform) {
  try {
    if (Platform_.sockets->WSAStartup(kSocketVersion11) != 0) {
      throw TICMPException("Error initialising Winsock");
    }
    SocketsStarted_ = true;
    IcmpLibrary = Platform_.modules->LoadLibraryA("icmp.dll");
    if (IcmpLibrary == 0) throw TICMPException("Unable to register icmp.dll");
    // All three are looked up before any is tested.
    IcmpCreateFile = entryPointOf<platform::IcmpCreateFileProc>(
        Platform_.modules->GetProcAddress(IcmpLibrary, "IcmpCreateFile"));
    IcmpCloseHandle = entryPointOf<platform::IcmpCloseHandleProc>(
        Platform_.modules->GetProcAddress(IcmpLibrary, "IcmpCloseHandle"));
    IcmpSendEcho = entryPointOf<platform::IcmpSendEchoProc>(
        Platform_.modules->GetProcAddress(IcmpLibrary, "IcmpSendEcho"));
    if (!IcmpCreateFile || !IcmpCloseHandle || !IcmpSendEcho) {
      throw TICMPException("Error loading dll functions");
    }
    IcmpHandle = IcmpCreateFile();
    if (IcmpHandle == platform::kInvalidIcmpHandle) {
      throw TICMPException("Unable to get ping handle");
    }
  } catch (...) {
    Release();
    throw;
  }
}

TICMP::~TICMP() {
  Release();
}

void TICMP::Release() noexcept {
  if (IcmpHandle != platform::kInvalidIcmpHandle) {
    IcmpCloseHandle(IcmpHandle);
    IcmpHandle = platform::kInvalidIcmpHandle;
  }
  if (IcmpLibrary != 0) {
    Platform_.modules->FreeLibrary(IcmpLibrary);
    IcmpLibrary = 0;
  }
  if (SocketsStarted_) {
    Platform_.sockets->WSACleanup();
    SocketsStarted_ = false;
  }
}

void TICMP::setAddress(const std::string& address) {
  if (address == Address_) return;
  Address_ = address;
  AddressResolved_ = false;
}

void TICMP::Display(const std::string& msg) {
  if (OnDisplay) OnDisplay(this, msg);
}

void TICMP::Resolve() {
  TargetAddress_ = platform::inetAddr(Address_);
  if (TargetAddress_ != platform::kInaddrNone) {
    ResolvedName_ = Address_;
  } else {
    std::optional<platform::HostEntry> host = Platform_.sockets->gethostbyname(Address_);
    if (!host || host->addresses.empty()) {
      LastErrorCode_ = platform::GetLastError();
      Display("Unable to resolve " + Address_);
      return;
    }
    TargetAddress_ = host->addresses.front();
    ResolvedName_ = host->officialName;
  }
  DottedAddress_ = platform::inetNtoa(TargetAddress_);
  AddressResolved_ = true;
}

std::int32_t TICMP::SendEcho() {
  std::int32_t result = 0;
  LastErrorCode_ = 0;
  if (!AddressResolved_) Resolve();
  if (TargetAddress_ == platform::kInaddrNone) {
    LastErrorCode_ = std::int32_t(platform::kIpBadDestination);
    Display("Invalid host address");
    return 0;
  }

  const std::size_t n = requestSizeOf(Size_);
  // Both buffers are released on every way out, an exception from a handler included.
  std::vector<std::uint8_t> request(n, std::uint8_t(' '));
  std::vector<std::uint8_t> reply(n + sizeof(platform::IcmpEchoReply), 0);
  if (n > 0) std::memcpy(request.data(), kSignature, std::min(n, kSignatureLength));

  if (OnEchoRequest) OnEchoRequest(this);

  // Read after OnEchoRequest, so its handler can still change this request.
  platform::IpOptionInformation options{};
  options.Ttl = std::uint8_t(TTL_ & 0xFF);
  options.Flags = std::uint8_t(Flags_ & 0xFF);
  result = std::int32_t(IcmpSendEcho(IcmpHandle, TargetAddress_, n ? request.data() : nullptr,
                                     std::uint16_t(n), &options, reply.data(),
                                     std::uint32_t(reply.size()), std::uint32_t(Timeout_)));
  LastErrorCode_ = platform::GetLastError();
  std::memcpy(&LastReply_, reply.data(), sizeof LastReply_);

  if (OnEchoReply) OnEchoReply(this, result);
  return result;
}

}  // namespace kvz::probe
