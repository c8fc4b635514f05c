// Minutes of probes, through the recorder alone: figures of a known series of round trips, and
// when a minute is closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_recorder.h"
#include "tests/support/recording_evidence_sink.h"

namespace kvz::evidence {
namespace {

using testing::RecordingEvidenceSink;

// 2024-03-05 10:17:00 UTC.
constexpr UnixMs kMinute = 1'709'633'820'000;

ProbeObservation answeredAt(UnixMs sentAt, double roundTripMs) {
  ProbeObservation probe;
  probe.sentAt = sentAt;
  probe.answered = true;
  probe.roundTripMs = roundTripMs;
  probe.gateway = SideEchoOutcome::Answered;
  return probe;
}

ProbeObservation lostAt(UnixMs sentAt) {
  ProbeObservation probe;
  probe.sentAt = sentAt;
  probe.gateway = SideEchoOutcome::Answered;
  return probe;
}

struct SeriesCase {
  const char* name;
  std::vector<std::optional<std::uint32_t>> roundTrips;  // one probe a second; none: lost
  int lost;
  std::optional<double> min, median, p95, max, jitter;
};

class MinuteSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(MinuteSeriesTest, FiguresOfTheMinuteFollowItsRoundTrips) {
  const SeriesCase& c = GetParam();
  RecordingEvidenceSink sink;
  EvidenceRecorder recorder(sink);
  recorder.start(kMinute - 500);
  UnixMs sentAt = kMinute + 250;
  for (const auto& roundTrip : c.roundTrips) {
    recorder.probeObserved(roundTrip ? answeredAt(sentAt, *roundTrip) : lostAt(sentAt));
    sentAt += 1000;
  }
  recorder.stop(sentAt);

  ASSERT_EQ(sink.minutes.size(), 1u);
  const MinuteRecord& minute = sink.minutes[0];
  EXPECT_EQ(minute.minuteStart, kMinute);
  EXPECT_EQ(minute.echoesSent, int(c.roundTrips.size()));
  EXPECT_EQ(minute.echoesLost, c.lost);
  const auto expectNear = [](const char* what, std::optional<double> actual,
                             std::optional<double> expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
      EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
  };
  expectNear("min", minute.roundTripMinMs, c.min);
  expectNear("median", minute.roundTripMedianMs, c.median);
  expectNear("95th percentile", minute.roundTripP95Ms, c.p95);
  expectNear("max", minute.roundTripMaxMs, c.max);
  expectNear("jitter", minute.jitterMs, c.jitter);
}

std::vector<std::optional<std::uint32_t>> rising(std::uint32_t from, std::uint32_t to) {
  std::vector<std::optional<std::uint32_t>> values;
  for (std::uint32_t value = from; value <= to; ++value) values.emplace_back(value);
  return values;
}

std::vector<std::optional<std::uint32_t>> steadyWithOneSpike() {
  std::vector<std::optional<std::uint32_t>> values(60, 20u);
  values[30] = 200u;
  return values;
}

constexpr std::nullopt_t kLost = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Series, MinuteSeriesTest,
    ::testing::Values(
        // Sorted 10 20 30: the 95th percentile lies nine tenths of the way from 20 to 30;
        // differences 20 and 10.
        SeriesCase{"OddCountMedianIsTheMiddleOne", {30u, 10u, 20u}, 0, 10, 20, 29, 30, 15},
        SeriesCase{"EvenCountMedianIsTheMeanOfTheMiddleTwo",
                   {10u, 40u, 20u, 30u},
                   0,
                   10,
                   25,
                   38.5,
                   40,
                   20},
        // Differences 6 and 3 between the answered echoes that follow each other.
        SeriesCase{"LostEchoesAreCountedAndLeftOutOfTheRoundTrips",
                   {20u, kLost, 26u, kLost, 23u},
                   2,
                   20,
                   23,
                   25.7,
                   26,
                   4.5},
        SeriesCase{"OneAnswerGivesNoJitter", {kLost, 17u, kLost}, 2, 17, 17, 17, 17, {}},
        SeriesCase{"NoAnswerGivesNoRoundTripFigures", {kLost, kLost}, 2, {}, {}, {}, {}, {}},
        // 1..60 ms: ranks 29.5 and 56.05 of 0..59.
        SeriesCase{"AFullMinuteOfRisingRoundTrips", rising(1, 60), 0, 1, 30.5, 57.05, 60, 1},
        // One spike moves the maximum and the jitter (two jumps of 180 over 59 steps), not the
        // median or the 95th percentile.
        SeriesCase{"OneSpikeInAFullMinute", steadyWithOneSpike(), 0, 20, 20, 20, 200, 360.0 / 59}),
    [](const auto& info) { return std::string(info.param.name); });

// A box on Ethernet answers in a fraction of a millisecond: the figures keep the microseconds.
TEST(MinuteRecordTest, RoundTripsUnderAMillisecondKeepTheirMicroseconds) {
  MinuteAggregate minute(kMinute);
  for (const double roundTrip : {0.312, 0.251, 0.407}) {
    minute.add(answeredAt(kMinute + 1000 * minute.record().echoesSent, roundTrip));
  }
  const MinuteRecord record = minute.record();
  EXPECT_DOUBLE_EQ(record.roundTripMinMs.value_or(-1), 0.251);
  EXPECT_DOUBLE_EQ(record.roundTripMedianMs.value_or(-1), 0.312);
  EXPECT_DOUBLE_EQ(record.roundTripMaxMs.value_or(-1), 0.407);
  EXPECT_NEAR(record.jitterMs.value_or(-1), (0.061 + 0.156) / 2, 1e-9);
}

TEST(MinuteRecordTest, CountsTheBoxEchoesAndTheFailedLookups) {
  RecordingEvidenceSink sink;
  EvidenceRecorder recorder(sink);
  recorder.start(kMinute);
  ProbeObservation boxSilent = lostAt(kMinute + 1000);
  boxSilent.gateway = SideEchoOutcome::Lost;
  ProbeObservation noRoute = lostAt(kMinute + 2000);
  noRoute.gateway = SideEchoOutcome::NotSent;
  ProbeObservation lookupFailed = lostAt(kMinute + 3000);
  lookupFailed.lookupFailed = true;
  lookupFailed.lastAddress = SideEchoOutcome::Answered;
  recorder.probeObserved(answeredAt(kMinute, 20));
  recorder.probeObserved(boxSilent);
  recorder.probeObserved(noRoute);
  recorder.probeObserved(lookupFailed);
  recorder.stop(kMinute + 4000);

  ASSERT_EQ(sink.minutes.size(), 1u);
  EXPECT_EQ(sink.minutes[0].echoesSent, 4);
  EXPECT_EQ(sink.minutes[0].echoesLost, 3) << "a failed lookup is a lost probe";
  EXPECT_EQ(sink.minutes[0].gatewaySent, 3) << "no echo to the box without a route";
  EXPECT_EQ(sink.minutes[0].gatewayLost, 1);
  EXPECT_EQ(sink.minutes[0].lookupFailures, 1);
}

// Written within a second of its end, so that a crash just after it keeps it: by the probe
// sent in its last second, or else by a probe of a later minute, or by the stop.
TEST(MinuteRecordTest, AMinuteIsClosedByItsLastSecondsProbeALaterMinuteOrTheStop) {
  RecordingEvidenceSink sink;
  EvidenceRecorder recorder(sink);
  recorder.start(kMinute);
  recorder.probeObserved(answeredAt(kMinute + 58'500, 20));
  EXPECT_TRUE(sink.minutes.empty()) << "the minute is still open";
  recorder.probeObserved(answeredAt(kMinute + 59'000, 21));
  ASSERT_EQ(sink.minutes.size(), 1u) << "its last second's probe closes it";
  EXPECT_EQ(sink.minutes[0].minuteStart, kMinute);
  EXPECT_EQ(sink.minutes[0].echoesSent, 2);

  // A minute whose last second had no probe (a tick late): the next minute's probe closes it.
  recorder.probeObserved(answeredAt(kMinute + 60'000, 22));
  recorder.probeObserved(answeredAt(kMinute + 118'900, 22));
  EXPECT_EQ(sink.minutes.size(), 1u);
  recorder.probeObserved(answeredAt(kMinute + 120'100, 22));
  ASSERT_EQ(sink.minutes.size(), 2u);
  EXPECT_EQ(sink.minutes[1].minuteStart, kMinute + 60'000);
  EXPECT_EQ(sink.minutes[1].echoesSent, 2);

  recorder.stop(kMinute + 120'500);
  ASSERT_EQ(sink.minutes.size(), 3u);
  EXPECT_EQ(sink.minutes[2].minuteStart, kMinute + 120'000);
  EXPECT_EQ(sink.minutes[2].echoesSent, 1);
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"started", "minute", "minute", "minute", "stopped"}));
}

TEST(MinuteRecordTest, MinutesWithoutProbesHaveNoRecord) {
  RecordingEvidenceSink sink;
  EvidenceRecorder recorder(sink);
  recorder.start(kMinute);
  recorder.probeObserved(answeredAt(kMinute + 30'000, 20));
  // The machine asleep for 47 minutes.
  recorder.probeObserved(answeredAt(kMinute + 47 * 60'000 + 12'000, 20));
  recorder.stop(kMinute + 47 * 60'000 + 13'000);
  ASSERT_EQ(sink.minutes.size(), 2u);
  EXPECT_EQ(sink.minutes[0].minuteStart, kMinute);
  EXPECT_EQ(sink.minutes[1].minuteStart, kMinute + 47 * 60'000);
}

TEST(MinuteRecordTest, NothingIsRecordedOutsideTheSession) {
  RecordingEvidenceSink sink;
  EvidenceRecorder recorder(sink);
  recorder.probeObserved(answeredAt(kMinute, 20));
  recorder.lineLost(kMinute + 1000);
  recorder.stop(kMinute + 2000);
  EXPECT_TRUE(sink.calls.empty());
  recorder.start(kMinute + 3000);
  recorder.stop(kMinute + 4000);
  recorder.probeObserved(answeredAt(kMinute + 5000, 20));
  recorder.stop(kMinute + 6000);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"started", "stopped"}));
}

}  // namespace
}  // namespace kvz::evidence
