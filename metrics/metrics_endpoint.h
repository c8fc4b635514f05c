#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace prometheus {
class Collectable;
class Exposer;
}  // namespace prometheus

namespace kvz::metrics {

// The endpoint could not be opened (the port is taken, the address is not one of this host's).
class EndpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An HTTP server answering GET /metrics with the text exposition of what it is given, in
// threads of its own.
class MetricsEndpoint {
 public:
  // listen is "ADDR:PORT" (IPv4) or "[ADDR]:PORT" (IPv6); port 0 takes a free one.
  // Throws EndpointError.
  MetricsEndpoint(const std::string& listen, std::weak_ptr<prometheus::Collectable> metrics);
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // The port actually listened on.
  int port() const;

 private:
  std::unique_ptr<prometheus::Exposer> exposer_;
};

}  // namespace kvz::metrics
