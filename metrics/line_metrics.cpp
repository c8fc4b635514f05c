/*
 * Collects what the monitor reports about one line and turns it into Prometheus metrics. The
 * reporting methods only change a plain pending struct, without a lock, so they and publish()
 * belong on one thread. publish() moves that batch into the registry under a mutex, and scrapes as
 * well as exposition() read through a wrapper that takes the same mutex. Figures reported after
 * the last publish() therefore stay invisible until the next one.
 */
#include "metrics/line_metrics.h"

#include <prometheus/collectable.h>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <utility>

namespace kvz::metrics {
namespace {

// Round trips from 50 microseconds (an echo to the box over a cable) doubling up to 0.82 s, as
// smokeping_prober's buckets start; an echo is given up after one second, so nothing is ever
// observed above 1.
const prometheus::Histogram::BucketBoundaries kRoundTripBuckets = [] {
  prometheus::Histogram::BucketBoundaries bounds;
  // The fifteenth bound is 0.8192; doubling it gives 1.6384, which ends the loop, so 1.0 closes
  // the list and the bounds stay strictly increasing, as a histogram requires.
  for (double bound = 50e-6; bound < 1.0; bound *= 2) bounds.push_back(bound);
  bounds.push_back(1.0);
  return bounds;
}();

// A scrape reads the registry under the same lock as publish() writes it.
class LockedRegistry final : public prometheus::Collectable {
 public:
  // Shares ownership of both objects, so a scrape still holding this collectable keeps the
  // registry and its mutex alive even if the LineMetrics goes away meanwhile.
  LockedRegistry(std::shared_ptr<prometheus::Registry> registry, std::shared_ptr<std::mutex> mutex)
      : registry_(std::move(registry)), mutex_(std::move(mutex)) {}

  // The families are returned by value: the lock covers only the copying of the figures, and
  // turning them into text happens after it is released.
  std::vector<prometheus::MetricFamily> Collect() const override {
    std::lock_guard<std::mutex> lock(*mutex_);
    return registry_->Collect();
  }

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace

// The registry owns every metric built here; the raw pointers kept in the members stay valid
// because registry_ lives as long as this object. collectable_ is initialized from registry_ and
// mutex_, so it must stay declared after them.
LineMetrics::LineMetrics(const std::string& target, double startUnixSeconds,
                         std::function<double()> unixNow)
    : target_(target),
      unixNow_(std::move(unixNow)),
      mutex_(std::make_shared<std::mutex>()),
      registry_(std::make_shared<prometheus::Registry>()),
      collectable_(std::make_shared<LockedRegistry>(registry_, mutex_)) {
  const prometheus::Labels line{{"target", target}};
  prometheus::Registry& registry = *registry_;
  // A new gauge reads 0, so the line shows as not connected until a first status has been
  // published.
  up_ =
      &prometheus::BuildGauge()
           .Name("kvz_line_up")
           .Help("1 while the status shows the line connected, 0 while it shows it lost or waiting")
           .Register(registry)
           .Add(line);
  echoesSent_ = &prometheus::BuildCounter()
                     .Name("kvz_echo_requests_sent_total")
                     .Help("ICMP echo requests sent to the target")
                     .Register(registry)
                     .Add(line);
  echoesAnswered_ = &prometheus::BuildCounter()
                         .Name("kvz_echo_replies_received_total")
                         .Help("ICMP echo replies received from the target")
                         .Register(registry)
                         .Add(line);
  roundTrip_ = &prometheus::BuildHistogram()
                    .Name("kvz_echo_round_trip_seconds")
                    .Help("Round-trip time of the echo replies")
                    .Register(registry)
                    .Add(line, kRoundTripBuckets);
  outages_ = &prometheus::BuildCounter()
                  .Name("kvz_outages_total")
                  .Help("Outages over 10 seconds, each recorded in kvz.log")
                  .Register(registry)
                  .Add(line);
  timeouts_ = &prometheus::BuildCounter()
                   .Name("kvz_timeouts_total")
                   .Help("Outages of 10 seconds or less (time-outs), not recorded in kvz.log")
                   .Register(registry)
                   .Add(line);
  outageSeconds_ = &prometheus::BuildCounter()
                        .Name("kvz_outage_seconds_total")
                        .Help(
                            "Total length of the outages recorded in kvz.log, in whole seconds "
                            "as the records show them")
                        .Register(registry)
                        .Add(line);
  prometheus::BuildGauge()
      .Name("kvz_start_time_seconds")
      .Help("Start time of the monitor since the Unix epoch")
      .Register(registry)
      .Add(line)
      .Set(startUnixSeconds);
  lastOutageEnd_ = &prometheus::BuildGauge()
                        .Name("kvz_last_outage_end_time_seconds")
                        .Help(
                            "End time of the latest outage recorded in kvz.log since the Unix "
                            "epoch, 0 before the first")
                        .Register(registry)
                        .Add(line);
  // Which kvz-watch serves the figures: a dashboard or an alert can tell versions apart.
  prometheus::BuildGauge()
      .Name("kvz_build_info")
      .Help("Always 1, labelled with the version of kvz-watch")
      .Register(registry)
      .Add({{"version", KVZ_VERSION}})
      .Set(1);
  // Only the family is kept, since the code label is known when a lookup fails; no series exists
  // for a code before its first failure.
  lookupFailures_ = &prometheus::BuildCounter()
                         .Name("kvz_lookup_failures_total")
                         .Help("Failed lookups of the target by the resolver's error code")
                         .Register(registry);
}

LineMetrics::~LineMetrics() = default;

void LineMetrics::echoSent() {
  ++pending_.echoesSent;
}

void LineMetrics::echoAnswered(double roundTripSeconds) {
  ++pending_.echoesAnswered;
  // Each round trip is kept, not a sum, because the histogram has to place every value in its own
  // bucket.
  pending_.roundTripsSeconds.push_back(roundTripSeconds);
}

void LineMetrics::statusShown(monitor::StatusColour colour) {
  // Only the latest status before publish() counts. An unset value means no status was reported,
  // which differs from false.
  pending_.up = colour == monitor::StatusColour::Connected;
}

void LineMetrics::connectionBack(platform::DateTime, std::int64_t outageMs, bool internetProblem) {
  // A time-out adds to its own counter alone; the outage length and end time are left as they
  // were.
  if (!internetProblem) {
    ++pending_.timeouts;
    return;
  }
  ++pending_.outages;
  // The record drops the milliseconds of the length (00:00:25 for 25.9 s): so does the sum.
  pending_.outageSeconds += std::uint64_t(std::max<std::int64_t>(outageMs, 0) / 1000);
  // Stamped now, not in publish(), so a later publication does not shift the end time.
  pending_.lastOutageEnd = unixNow_();
}

void LineMetrics::lookupFailed(std::uint16_t code) {
  ++pending_.lookupFailures[code];
}

void LineMetrics::publish() {
  // Emptying the batch as it is taken keeps the next publish() from counting it twice.
  Pending pending = std::exchange(pending_, Pending{});
  std::lock_guard<std::mutex> lock(*mutex_);
  if (pending.echoesSent != 0) echoesSent_->Increment(double(pending.echoesSent));
  if (pending.echoesAnswered != 0) echoesAnswered_->Increment(double(pending.echoesAnswered));
  // Without a new status the gauge keeps its previous value.
  if (pending.up) up_->Set(*pending.up ? 1 : 0);
  for (double seconds : pending.roundTripsSeconds) roundTrip_->Observe(seconds);
  if (pending.outages != 0) outages_->Increment(double(pending.outages));
  if (pending.timeouts != 0) timeouts_->Increment(double(pending.timeouts));
  if (pending.outageSeconds != 0) outageSeconds_->Increment(double(pending.outageSeconds));
  if (pending.lastOutageEnd) lastOutageEnd_->Set(*pending.lastOutageEnd);
  // Add() returns the existing counter when the labels are already known, so repeated failures of
  // one code accumulate in one series.
  for (const auto& [code, count] : pending.lookupFailures)
    lookupFailures_->Add({{"target", target_}, {"code", std::to_string(code)}})
        .Increment(double(count));
}

std::string LineMetrics::exposition() const {
  // Collect() takes the mutex, which is not recursive, so this must not be called with it held.
  return prometheus::TextSerializer().Serialize(collectable_->Collect());
}

}  // namespace kvz::metrics
