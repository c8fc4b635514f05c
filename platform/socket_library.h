#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvz::platform {

// What a name lookup finds: the official name and the IPv4 addresses (network byte order).
struct HostEntry {
  std::string officialName;
  std::vector<std::string> aliases;
  std::vector<std::uint32_t> addresses;
};

// The socket library's start-up, clean-up and blocking name lookup.
class SocketLibrary {
 public:
  virtual ~SocketLibrary() = default;
  // 0 when started; otherwise an error code (also left in WSAGetLastError). Every successful
  // start-up must be matched by one clean-up.
  virtual std::int32_t WSAStartup(std::uint16_t requestedVersion) = 0;
  // 0, or -1 when the library was not started.
  virtual std::int32_t WSACleanup() = 0;
  // Blocking lookup of an IPv4 host; nullopt with the socket-library error code in
  // WSAGetLastError (11001 not found, 11002 try again, 11003 no recovery, 11004 no data).
  virtual std::optional<HostEntry> gethostbyname(const std::string& name) = 0;
};

// The real one: counted start-up, glibc's resolver (thread-safe, no static buffers).
SocketLibrary& systemSocketLibrary();

}  // namespace kvz::platform
