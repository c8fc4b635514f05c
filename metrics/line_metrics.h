#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/echo_observer.h"
#include "monitor/monitor_view.h"
#include "monitor/outage_listener.h"

namespace prometheus {
class Collectable;
class Counter;
class Gauge;
class Histogram;
class Registry;
template <typename T>
class Family;
}  // namespace prometheus

namespace kvz::metrics {

// The figures of one watched line as Prometheus metrics, each labelled with the target:
//   kvz_line_up                        1 while the status shows the line connected (lime), 0
//                                      while it shows it lost or waiting (red, aqua), as the
//                                      window and tray icon of the desktop program would
//   kvz_echo_requests_sent_total       echo requests handed to the ICMP service
//   kvz_echo_replies_received_total    echoes that came back (a 0 ms reply included)
//   kvz_echo_round_trip_seconds        histogram of the replies' round trips, to the microsecond
//                                      where the ICMP service measures it (buckets from 50 us)
//   kvz_outages_total                  outages over 10 s: the ones recorded in kvz.log
//   kvz_timeouts_total                 outages of 10 s or less
//   kvz_outage_seconds_total           length of the recorded outages, in whole seconds as
//                                      the records show them, so it is their exact sum
//   kvz_start_time_seconds             when the program started (Unix time)
//   kvz_last_outage_end_time_seconds   when the latest recorded outage ended (0: none yet)
//   kvz_lookup_failures_total{code}    failed lookups of the target by the resolver's code
//   kvz_build_info{version}            always 1, with the program's version
//
// Everything is told on the monitor's thread; scrapes come from other threads. What is told
// stays pending until publish(), which the monitor calls once an outcome has been fully
// evaluated (its outage record written): a scrape never sees an outage counted whose record is
// not in kvz.log yet, nor half of one evaluation.
class LineMetrics final : public monitor::OutageListener, public monitor::EchoObserver {
 public:
  // unixNow gives the wall-clock time in seconds since 1970 (the outage end stamps).
  LineMetrics(const std::string& target, double startUnixSeconds, std::function<double()> unixNow);
  ~LineMetrics() override;
  LineMetrics(const LineMetrics&) = delete;
  LineMetrics& operator=(const LineMetrics&) = delete;

  // From the ping component: a request sent, and a reply that came back (Status above 0) with
  // its round trip, including those under a millisecond, which the evaluation does not take as
  // proof of the line.
  void echoSent() override;
  void echoAnswered(double roundTripSeconds) override;

  // The status colour the monitor shows: every outcome's, and the red of a tick whose lookup
  // has not answered (a name server down or slow), which no outcome reports.
  void statusShown(monitor::StatusColour colour);

  void connectionBack(platform::DateTime at, std::int64_t outageMs, bool internetProblem) override;
  void lookupFailed(std::uint16_t code) override;

  // Makes everything told since the previous call visible at once.
  void publish();
  // The probe cycle's step is over, its record on disk: scrapes see what it changed.
  void stepEnded() override { publish(); }

  // What a scrape reads: the published figures, never a half-applied publish().
  std::shared_ptr<prometheus::Collectable> collectable() const { return collectable_; }
  // The published figures in the text exposition format (node_exporter's text files).
  std::string exposition() const;

 private:
  struct Pending {
    std::uint64_t echoesSent = 0;
    std::uint64_t echoesAnswered = 0;
    std::optional<bool> up;
    std::vector<double> roundTripsSeconds;
    std::uint64_t outages = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t outageSeconds = 0;
    std::optional<double> lastOutageEnd;
    std::map<std::uint16_t, std::uint64_t> lookupFailures;
  };

  std::string target_;
  std::function<double()> unixNow_;
  Pending pending_;

  // Guards the registry's values between publish() and a scrape.
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<prometheus::Registry> registry_;
  std::shared_ptr<prometheus::Collectable> collectable_;
  prometheus::Gauge* up_ = nullptr;
  prometheus::Counter* echoesSent_ = nullptr;
  prometheus::Counter* echoesAnswered_ = nullptr;
  prometheus::Histogram* roundTrip_ = nullptr;
  prometheus::Counter* outages_ = nullptr;
  prometheus::Counter* timeouts_ = nullptr;
  prometheus::Counter* outageSeconds_ = nullptr;
  prometheus::Gauge* lastOutageEnd_ = nullptr;
  prometheus::Family<prometheus::Counter>* lookupFailures_ = nullptr;
};

}  // namespace kvz::metrics
