#include "metrics/metrics_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <prometheus/exposer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kvz::metrics {
namespace {

// One scraper (Prometheus) asks at a time; a second thread keeps a stalled client from holding
// every other one off.
constexpr std::size_t kServerThreads = 2;

// The HTTP server only says that it could not start; binding a socket of our own to the same
// address, as it does (SO_REUSEADDR), gives the kernel's reason: EADDRINUSE for a port taken,
// EADDRNOTAVAIL for an address that is not this host's, EACCES for a port below 1024.
std::string bindFailureReason(const std::string& listen) {
  const std::size_t colon = listen.rfind(':');
  std::string host = listen.substr(0, colon);
  const int port = std::atoi(listen.c_str() + colon + 1);
  const bool v6 = host.size() > 2 && host.front() == '[';
  if (v6) host = host.substr(1, host.size() - 2);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return "not an address";
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return "not an address";
    length = sizeof *in4;
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  std::string reason = "the HTTP server could not start";
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0)
    reason = std::strerror(errno);
  ::close(fd);
  return reason;
}

}  // namespace

MetricsEndpoint::MetricsEndpoint(const std::string& listen,
                                 std::weak_ptr<prometheus::Collectable> metrics) {
  try {
    exposer_ = std::make_unique<prometheus::Exposer>(listen, kServerThreads);
  } catch (const std::exception&) {
    throw EndpointError("impossible de servir les métriques sur " + listen + " : " +
                        bindFailureReason(listen));
  }
  exposer_->RegisterCollectable(std::move(metrics));
}

MetricsEndpoint::~MetricsEndpoint() = default;

int MetricsEndpoint::port() const {
  const std::vector<int> ports = exposer_->GetListeningPorts();
  return ports.empty() ? 0 : ports.front();
}

}  // namespace kvz::metrics
