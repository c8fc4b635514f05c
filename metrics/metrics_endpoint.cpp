#include "metrics/metrics_endpoint.h"

#include <prometheus/exposer.h>

#include <utility>

namespace kvz::metrics {
namespace {

// One scraper (Prometheus) asks at a time; a second thread keeps a stalled client from holding
// every other one off.
constexpr std::size_t kServerThreads = 2;

}  // namespace

MetricsEndpoint::MetricsEndpoint(const std::string& listen,
                                 std::weak_ptr<prometheus::Collectable> metrics) {
  try {
    exposer_ = std::make_unique<prometheus::Exposer>(listen, kServerThreads);
  } catch (const std::exception&) {
    // The HTTP server's own exception says only that its context is null: binding failed.
    throw EndpointError("cannot listen on " + listen +
                        " (the port is in use, or the address is not one of this machine's)");
  }
  exposer_->RegisterCollectable(std::move(metrics));
}

MetricsEndpoint::~MetricsEndpoint() = default;

int MetricsEndpoint::port() const {
  const std::vector<int> ports = exposer_->GetListeningPorts();
  return ports.empty() ? 0 : ports.front();
}

}  // namespace kvz::metrics
