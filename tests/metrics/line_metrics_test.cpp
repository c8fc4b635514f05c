#include "metrics/line_metrics.h"

#include <gtest/gtest.h>
#include <prometheus/collectable.h>
#include <prometheus/text_serializer.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/event_log_file.h"
#include "monitor/outcome_evaluator.h"
#include "tests/metrics/exposition_reader.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_monitor_view.h"

namespace kvz::metrics {
namespace {

using testing::sampleValue;

constexpr double kStart = 1'700'000'000.0;

// Hands every status colour shown on to the metrics, as kvz-watch's console view does.
class StatusForwardingView final : public testing::RecordingMonitorView {
 public:
  void setStatusColour(monitor::StatusColour colour) override {
    RecordingMonitorView::setStatusColour(colour);
    if (metrics != nullptr) metrics->statusShown(colour);
  }
  LineMetrics* metrics = nullptr;
};

// The real evaluation with the metrics listening, as kvz-watch wires them: every outcome is
// evaluated, then published. The clock is moved by hand.
class LineMetricsTest : public ::testing::Test {
 protected:
  LineMetricsTest() {
    view_.metrics = &metrics_;
    log_.createIfMissing();
    evaluator_.addListener(metrics_);
  }
  ~LineMetricsTest() override { evaluator_.removeListener(metrics_); }

  void outcome(bool reply, std::uint32_t roundTripMs = 20) {
    evaluator_.echoReplied(reply ? 1 : 0, reply ? roundTripMs : 0);
    metrics_.publish();
  }
  // Connected, then away for lengthMs, then back.
  void outage(std::int64_t lengthMs) {
    outcome(true);
    clock_.advance(1000);
    outcome(false);
    clock_.advance(lengthMs);
    unixNow_ += double(lengthMs) / 1000;
    outcome(true);
  }
  double value(const std::string& name, const std::string& labelPart = {}) const {
    const auto found = sampleValue(metrics_.exposition(), name, labelPart);
    EXPECT_TRUE(found.has_value()) << name << " " << labelPart << " is not exposed";
    return found.value_or(-1);
  }
  // The outage records of kvz.log: every line but the start line (none is written here).
  int records() const {
    const std::string bytes = testing::readBytes(directory_.path() / "kvz.log");
    int lines = 0;
    for (char c : bytes) lines += c == '\n';
    return lines;
  }
  // The sum of the lengths the records show, in seconds ("DD/MM/YYYY HH:MM:SS HH:MM:SS").
  double recordedSeconds() const {
    const std::string bytes = testing::readBytes(directory_.path() / "kvz.log");
    double total = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string length = bytes.substr(end - 8, 8);
      total += std::stoi(length.substr(0, 2)) * 3600 + std::stoi(length.substr(3, 2)) * 60 +
               std::stoi(length.substr(6, 2));
    }
    return total;
  }

  testing::ScopedLocale locale_{"fr_FR.UTF-8"};
  testing::TemporaryWorkingDirectory directory_;
  testing::FakeClock clock_;
  StatusForwardingView view_;
  monitor::EventLogFile log_{clock_};
  monitor::OutcomeEvaluator evaluator_{view_, log_, clock_};
  double unixNow_ = kStart;
  LineMetrics metrics_{"line.kvz.test", kStart, [this] { return unixNow_; }};
};

struct OutageRow {
  const char* name;
  std::int64_t lengthMs;
  int outages;
  int timeouts;
  double outageSeconds;  // as the record shows the length
};

class OutageKinds : public LineMetricsTest, public ::testing::WithParamInterface<OutageRow> {};

TEST_P(OutageKinds, AreCountedAsTheEvaluationCountsThemAndAgreeWithKvzLog) {
  const OutageRow& row = GetParam();
  outage(row.lengthMs);
  EXPECT_EQ(value("kvz_outages_total"), row.outages);
  EXPECT_EQ(value("kvz_timeouts_total"), row.timeouts);
  EXPECT_EQ(value("kvz_outage_seconds_total"), row.outageSeconds);
  EXPECT_EQ(evaluator_.state().SessionCount, row.outages);
  EXPECT_EQ(evaluator_.state().TimeoutCount, row.timeouts);
  EXPECT_EQ(records(), row.outages);
  EXPECT_EQ(recordedSeconds(), row.outageSeconds);
  EXPECT_EQ(value("kvz_last_outage_end_time_seconds"), row.outages == 1 ? unixNow_ : 0);
}

INSTANTIATE_TEST_SUITE_P(
    LineMetrics, OutageKinds,
    ::testing::Values(OutageRow{"FourSecondsIsATimeout", 4000, 0, 1, 0},
                      OutageRow{"TenSecondsIsATimeout", 10'000, 0, 1, 0},
                      OutageRow{"ElevenSecondsIsAnOutage", 11'000, 1, 0, 11},
                      OutageRow{"MillisecondsAreDroppedAsInTheRecord", 25'900, 1, 0, 25},
                      OutageRow{"AnHourAndFiveSeconds", 3'605'000, 1, 0, 3605}),
    [](const ::testing::TestParamInfo<OutageRow>& info) { return info.param.name; });

TEST_F(LineMetricsTest, EveryFigureStartsAtZeroLabelledWithTheTarget) {
  const std::string text = metrics_.exposition();
  for (const char* name :
       {"kvz_line_up", "kvz_echo_requests_sent_total", "kvz_echo_replies_received_total",
        "kvz_outages_total", "kvz_timeouts_total", "kvz_outage_seconds_total",
        "kvz_last_outage_end_time_seconds", "kvz_echo_round_trip_seconds_count"})
    EXPECT_EQ(sampleValue(text, name, "target=\"line.kvz.test\""), 0.0) << name;
  EXPECT_EQ(value("kvz_start_time_seconds"), kStart);
  EXPECT_EQ(text.find("kvz_lookup_failures_total{"), std::string::npos) << "no failure, no sample";
}

TEST_F(LineMetricsTest, BuildInfoNamesTheVersion) {
  EXPECT_EQ(sampleValue(metrics_.exposition(), "kvz_build_info", "version=\"" KVZ_VERSION "\""),
            1.0);
}

TEST_F(LineMetricsTest, NothingToldIsScrapedBeforeItIsPublished) {
  metrics_.echoSent();
  metrics_.echoAnswered(0.02);
  metrics_.statusShown(monitor::StatusColour::Connected);
  metrics_.connectionBack(0, 15'000, true);
  metrics_.lookupFailed(11001);
  const std::string before = metrics_.exposition();
  EXPECT_EQ(sampleValue(before, "kvz_outages_total"), 0.0);
  EXPECT_EQ(sampleValue(before, "kvz_echo_requests_sent_total"), 0.0);
  EXPECT_EQ(sampleValue(before, "kvz_line_up"), 0.0);
  metrics_.publish();
  EXPECT_EQ(value("kvz_outages_total"), 1);
  EXPECT_EQ(value("kvz_outage_seconds_total"), 15);
  EXPECT_EQ(value("kvz_echo_requests_sent_total"), 1);
  EXPECT_EQ(value("kvz_echo_replies_received_total"), 1);
  EXPECT_EQ(value("kvz_line_up"), 1);
  EXPECT_EQ(value("kvz_lookup_failures_total", "code=\"11001\""), 1);
  metrics_.publish();
  EXPECT_EQ(value("kvz_outages_total"), 1) << "a second publish adds nothing";
}

TEST_F(LineMetricsTest, UpFollowsTheStatusOfTheLatestOutcome) {
  outcome(true);
  EXPECT_EQ(value("kvz_line_up"), 1);
  outcome(false);
  EXPECT_EQ(value("kvz_line_up"), 0);
  // A box on Ethernet answering in under a millisecond is up, for the metrics too.
  outcome(true, 0);
  EXPECT_EQ(value("kvz_line_up"), 1);
  // This machine answering its own echo does not prove the line, for the metrics either.
  evaluator_.echoSending("127.0.0.1");
  outcome(true, 0);
  EXPECT_EQ(value("kvz_line_up"), 0);
  evaluator_.echoSending("192.0.2.1");
  outcome(true, 35);
  EXPECT_EQ(value("kvz_line_up"), 1);
  // A status shown without an outcome (a tick whose lookup has not answered) counts too.
  metrics_.statusShown(monitor::StatusColour::NotConnected);
  metrics_.publish();
  EXPECT_EQ(value("kvz_line_up"), 0);
}

// Every reply's round trip, to the microsecond: 0.3 ms to the box is measured, not 0.
TEST_F(LineMetricsTest, RoundTripsFillTheHistogramFromMicroseconds) {
  for (double seconds : {0.00004, 0.0003, 0.004, 0.02, 0.3, 0.9}) metrics_.echoAnswered(seconds);
  metrics_.publish();
  EXPECT_EQ(value("kvz_echo_round_trip_seconds_count"), 6);
  EXPECT_NEAR(value("kvz_echo_round_trip_seconds_sum"), 1.22434, 1e-9);
  // 50 us doubling: 5e-05 0.0001 0.0002 0.0004 ... 0.4096 0.8192, then 1.
  for (const auto& [bound, count] : std::vector<std::pair<std::string, double>>{{"5e-05", 1},
                                                                                {"0.0004", 2},
                                                                                {"0.0064", 3},
                                                                                {"0.0256", 4},
                                                                                {"0.4096", 5},
                                                                                {"0.8192", 5},
                                                                                {"1", 6}})
    EXPECT_EQ(value("kvz_echo_round_trip_seconds_bucket", "le=\"" + bound + "\""), count) << bound;
  EXPECT_EQ(value("kvz_echo_round_trip_seconds_bucket", "le=\"+Inf\""), 6);
}

TEST_F(LineMetricsTest, LookupFailuresAreCountedByCode) {
  metrics_.lookupFailed(11001);
  metrics_.lookupFailed(11001);
  metrics_.lookupFailed(11002);
  metrics_.publish();
  metrics_.lookupFailed(11001);
  metrics_.publish();
  EXPECT_EQ(value("kvz_lookup_failures_total", "code=\"11001\""), 3);
  EXPECT_EQ(value("kvz_lookup_failures_total", "code=\"11002\""), 1);
}

TEST_F(LineMetricsTest, SeveralOutagesAddUpAsTheRecordsDo) {
  outage(12'000);
  outage(4'000);
  outage(20'500);
  outage(7'000);
  EXPECT_EQ(value("kvz_outages_total"), 2);
  EXPECT_EQ(value("kvz_timeouts_total"), 2);
  EXPECT_EQ(records(), 2);
  EXPECT_EQ(value("kvz_outage_seconds_total"), recordedSeconds());
  EXPECT_EQ(recordedSeconds(), 32);
}

// Scrapes come from the endpoint's threads while the monitor publishes: each must see whole
// publishes only. Each publish here adds one echo sent first and one lookup failure last, with
// many round trips between them, so a scrape that ran between the two would see them differ.
TEST_F(LineMetricsTest, ConcurrentScrapesSeeWholePublishes) {
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::atomic<int> scrapes = 0;
  std::thread scraper([&] {
    const auto collectable = metrics_.collectable();
    while (!done) {
      const std::string text = prometheus::TextSerializer().Serialize(collectable->Collect());
      const double sent = sampleValue(text, "kvz_echo_requests_sent_total").value_or(-1);
      const double failed = sampleValue(text, "kvz_lookup_failures_total").value_or(0);
      if (sent != failed) ++torn;
      ++scrapes;
    }
  });
  // Until the scraper has had its share of the time, however the threads are scheduled.
  for (int published = 0; published < 2'000 || scrapes < 300; ++published) {
    metrics_.echoSent();
    for (int i = 0; i < 200; ++i) metrics_.echoAnswered(0.02);
    metrics_.lookupFailed(11001);
    metrics_.publish();
  }
  done = true;
  scraper.join();
  EXPECT_EQ(torn, 0) << "of " << scrapes << " scrapes";
}

}  // namespace
}  // namespace kvz::metrics
