#include "platform/netlink_exchange.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace kvz::platform {
namespace {

// A netlink socket to the kernel's routing service, closed on scope exit.
class RouteSocket {
 public:
  RouteSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) return;
    // The kernel answers a request before sendto returns (a dump as it is read), so a reply
    // never takes long; the bound only guards against a reply that never comes.
    timeval limit{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RouteSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::uint32_t nextNetlinkSequence() {
  static std::atomic<std::uint32_t> next{1};
  return next++;
}

int netlinkExchange(const nlmsghdr& request, std::uint16_t answerType, std::size_t minimumPayload,
                    const std::function<void(const nlmsghdr&)>& onMessage) {
  RouteSocket socket;
  if (socket.fd() < 0) return errno;
  const bool dump = (request.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(socket.fd(), &request, request.nlmsg_len, 0,
                    reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;
  // Large enough for any one message; the kernel sizes its dump parts to the reader's buffer
  // up to a page's worth at a time.
  std::vector<char> buffer(32768);
  for (;;) {
    const ssize_t length = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (length < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (length == 0) return EPROTO;
    int remaining = int(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != request.nlmsg_seq) continue;
      if (header->nlmsg_type == NLMSG_DONE) return 0;
      if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return -error->error;  // 0 is an acknowledgement
      }
      if (header->nlmsg_type != answerType || header->nlmsg_len < NLMSG_LENGTH(minimumPayload))
        continue;
      onMessage(*header);
      if (!dump) return 0;
    }
  }
}

}  // namespace kvz::platform
