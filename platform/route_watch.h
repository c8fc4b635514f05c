#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvz::platform {

// Watches the kernel's IPv4 routing table: a netlink socket joined to the route change group
// (RTMGRP_IPV4_ROUTE), read by a socket notifier in the thread's event loop. Each route added,
// removed or changed counts as a change (an address or a link going up or down changes routes
// too, so those are seen as well).
class RouteWatch {
 public:
  RouteWatch();
  ~RouteWatch();
  RouteWatch(const RouteWatch&) = delete;
  RouteWatch& operator=(const RouteWatch&) = delete;

  // False when the netlink socket could not be made: changes() then never moves, and a caller
  // that caches routes must read them again each time.
  bool isWatching() const { return fd_ >= 0; }

  // How many times the routes changed since the watch began. Reading it first takes what the
  // kernel has queued, so a change made before the call counts even when the event loop has not
  // run since. A lost notification (the socket's buffer overflowed) counts as a change.
  std::uint64_t changes();

  // Called from the event loop when routes changed.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  bool readPending();

  int fd_ = -1;
  std::uint64_t changes_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onChange_;
};

}  // namespace kvz::platform
