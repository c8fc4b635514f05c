#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvz::platform {

// Watches the kernel's IPv4 routing table: a netlink socket joined to the route change group
// (RTMGRP_IPV4_ROUTE) and to the link and address groups, read by a socket notifier in the
// thread's event loop. A route added, removed or replaced counts as a change, and so does a link
// or an address coming or going: the kernel drops the routes of a link that goes down without
// a route message.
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
