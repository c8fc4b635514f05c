#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/socket_library.h"

namespace kvz::platform {

// Positive name-lookup answers kept for their time to live, as the system resolver of the
// platform this program first ran on did: a watched name is asked of the network once per TTL
// instead of once a second, and stays usable while the name server is down. Failures
// (NXDOMAIN, SERVFAIL, no answer) are never kept. Names compare without regard to case or a
// final dot, as DNS names do.
class LookupCache {
 public:
  // The longest an answer is kept, whatever its TTL says.
  static constexpr std::int64_t kMaxTtlSeconds = 24 * 3600;

  // nowMs: a clock in milliseconds that keeps counting while the machine sleeps (a TTL is
  // network time); by default CLOCK_BOOTTIME. Tests pass a fake one.
  explicit LookupCache(std::function<std::int64_t()> nowMs = {});

  // The kept answer, or nullopt when there is none or it has expired.
  std::optional<HostEntry> find(const std::string& name);
  // Keeps an answer for ttlSeconds (capped at one day); a TTL of 0 or less keeps nothing.
  void keep(const std::string& name, const HostEntry& entry, std::int64_t ttlSeconds);
  // Forgets every answer (the resolver configuration changed: another network, other answers).
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Kept {
    HostEntry entry;
    std::int64_t expiresMs;
  };
  static std::string keyOf(const std::string& name);

  std::function<std::int64_t()> nowMs_;
  std::map<std::string, Kept> entries_;
};

}  // namespace kvz::platform
