#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/name_lookup.h"

namespace kvz::platform {

// Non-blocking name lookups on c-ares, driven by the Qt event loop of the thread that uses the
// object (socket notifiers and a timer; no thread per lookup). It reads /etc/resolv.conf and
// /etc/hosts like the system resolver, and keeps each positive answer for its TTL (at most a
// day, see LookupCache; an answer that comes after its lookup was cancelled or timed out is kept
// too), so a watched name is asked of the network once per TTL and still
// answers while the name server is down. A change of resolv.conf (another network) empties
// the cache and makes c-ares read the file again. Every lookup answers within deadlineMs: one
// the network never answers ends with 11002 (try again).
// All calls must come from one thread, the one whose event loop delivers the answers.
class CaresNameLookup final : public NameLookup {
 public:
  struct Settings {
    int attemptTimeoutMs = 2000;  // first wait for a server; c-ares doubles it per round
    int tries = 2;
    int deadlineMs = 5000;  // the bound on every lookup
    // Name servers as "address:port,..." instead of those of /etc/resolv.conf; empty for the
    // system's (the program always uses the system's).
    std::string nameServers;
    // The resolver configuration watched for changes and read by c-ares.
    std::string resolvConfPath = "/etc/resolv.conf";
    // The cache's clock in ms (empty: CLOCK_BOOTTIME, which counts time asleep).
    std::function<std::int64_t()> cacheClockMs;
  };

  CaresNameLookup();
  explicit CaresNameLookup(Settings settings);
  ~CaresNameLookup() override;

  RequestHandle WSAAsyncGetHostByName(const std::string& name, std::size_t maxEntryBytes,
                                      Answer answer) override;
  std::int32_t WSACancelAsyncRequest(RequestHandle request) override;

  class Driver;

 private:
  Settings settings_;
  std::unique_ptr<Driver> driver_;
  std::thread::id owner_;
};

// Maps a c-ares status to the socket library's error code (0 for success).
std::int32_t socketErrorOfAresStatus(int status);

}  // namespace kvz::platform
