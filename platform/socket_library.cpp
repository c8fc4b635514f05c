/*
 * Offers Winsock-style start-up, clean-up and host lookup on top of glibc's resolver. An atomic
 * count of start-ups, shared by all users of the single instance, decides whether lookups and
 * clean-ups are accepted, so WSAStartup must succeed before either. Failures are left in
 * SetLastError as socket-library codes, with resolver errors translated first.
 */
#include "platform/socket_library.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

std::int32_t socketErrorOfHostError(int hostError) {
  switch (hostError) {
    case HOST_NOT_FOUND:
      return kWsaHostNotFound;
    case TRY_AGAIN:
      return kWsaTryAgain;
    case NO_DATA:
      return kWsaNoData;
    default:  // NO_RECOVERY, NETDB_INTERNAL
      return kWsaNoRecovery;
  }
}

class SystemSocketLibrary final : public SocketLibrary {
 public:
  std::int32_t WSAStartup(std::uint16_t requestedVersion) override {
    // The low byte is the major version; everything from 1.1 on is served.
    const int major = requestedVersion & 0xFF;
    // The high byte is the minor version: 0x0101 is 1.1 and passes, 0x0002 is 2.0 and passes,
    // 0x0001 is 1.0 and is refused.
    const int minor = requestedVersion >> 8;
    if (major < 1 || (major == 1 && minor < 1)) {
      SetLastError(kWsaVerNotSupported);
      return kWsaVerNotSupported;
    }
    started_.fetch_add(1);
    return 0;
  }

  std::int32_t WSACleanup() override {
    int count = started_.load();
    // A failed exchange reloads count, so the loop retries with the current value and stops at
    // zero. Concurrent clean-ups therefore cannot push the counter below zero, as a plain
    // decrement could.
    while (count > 0 && !started_.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) {
      SetLastError(kWsaNotInitialised);
      return -1;
    }
    return 0;
  }

  std::optional<HostEntry> gethostbyname(const std::string& name) override {
    if (started_.load() <= 0) {
      SetLastError(kWsaNotInitialised);
      return std::nullopt;
    }
    if (name.empty()) {
      SetLastError(kWsaHostNotFound);
      return std::nullopt;
    }
    // The re-entrant form with a buffer of our own: no static result shared between threads,
    // and the buffer grows while glibc says it is too small (ERANGE).
    std::vector<char> scratch(1024);
    hostent result{};
    hostent* found = nullptr;
    int hostError = 0;
    for (;;) {
      const int rc = ::gethostbyname2_r(name.c_str(), AF_INET, &result, scratch.data(),
                                        scratch.size(), &found, &hostError);
      // Doubling from 1 KiB reaches the 1 MiB limit after ten steps; a further ERANGE then ends
      // the loop and is handled as a failed lookup.
      if (rc == ERANGE && scratch.size() < (1u << 20)) {
        scratch.resize(scratch.size() * 2);
        continue;
      }
      break;
    }
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4) {
      // hostError is consulted only when nothing was found; an entry of the wrong family or
      // address size is reported as having no data.
      SetLastError(found == nullptr ? socketErrorOfHostError(hostError) : kWsaNoData);
      return std::nullopt;
    }
    HostEntry entry;
    entry.officialName = found->h_name ? found->h_name : name;
    // The entry's strings and addresses point into scratch, so they are copied out before it is
    // freed.
    for (char** alias = found->h_aliases; alias && *alias; ++alias) entry.aliases.push_back(*alias);
    for (char** address = found->h_addr_list; address && *address; ++address) {
      std::uint32_t value = 0;
      // Copied byte for byte, so the value stays in network order.
      std::memcpy(&value, *address, sizeof value);
      entry.addresses.push_back(value);
    }
    if (entry.addresses.empty()) {
      SetLastError(kWsaNoData);
      return std::nullopt;
    }
    return entry;
  }

 private:
  std::atomic<int> started_{0};
};

}  // namespace

SocketLibrary& systemSocketLibrary() {
  // Built on the first call, which C++ makes thread-safe; every caller shares its start-up count.
  static SystemSocketLibrary library;
  return library;
}

}  // namespace kvz::platform
