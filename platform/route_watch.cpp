#include "platform/route_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvz::platform {

RouteWatch::RouteWatch() {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // Routes, and what changes them unannounced: when a link goes down or loses its address, the
  // kernel drops the routes through it without a route message of their own.
  local.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    if (readPending() && onChange_) onChange_();
  });
}

RouteWatch::~RouteWatch() {
  notifier_.reset();  // before its descriptor goes
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t RouteWatch::changes() {
  readPending();
  return changes_;
}

bool RouteWatch::readPending() {
  if (fd_ < 0) return false;
  bool changed = false;
  char buffer[8192];
  for (;;) {
    const ssize_t length = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR) continue;
      // ENOBUFS: the kernel dropped notifications for want of room; what they said is unknown,
      // so the routes must be read again.
      if (errno == ENOBUFS) {
        changed = true;
        continue;
      }
      break;  // EAGAIN: nothing more
    }
    if (length == 0) break;
    int remaining = int(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      switch (header->nlmsg_type) {
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWLINK:  // also sent for wireless events: a spare table read, nothing worse
        case RTM_DELLINK:
          changed = true;
          break;
        default:
          break;
      }
    }
  }
  if (changed) ++changes_;
  return changed;
}

}  // namespace kvz::platform
