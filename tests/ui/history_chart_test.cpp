// The history's shared drawing, on the small fixture: where moments fall, how zoom moves the
// range, where an outage's span and letter go, what the tooltip says, what the summary counts,
// and that a single lost minute stays visible however far the chart is zoomed out.

#include "history/history_chart.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <vector>

#include "evidence/minute_columns.h"
#include "history/chart_scale.h"
#include "history/history_summary.h"
#include "tests/ui/history_fixture.h"

namespace kvz::history {
namespace {

using kvz::testing::historyAt;
using kvz::testing::historyFixture;

// The initialiser registers the environment before main runs, and gtest takes ownership of the
// object. The expected texts below hold clock times, so they depend on the time zone.
[[maybe_unused]] const auto* const kUtc =
    ::testing::AddGlobalTestEnvironment(new kvz::testing::UtcZone);

constexpr UnixMs kMinute = 60'000;
constexpr UnixMs kDay = 86'400'000;

struct MappingCase {
  UnixMs moment;
  double x;
};

TEST(TimeAxisTest, MapsMomentsToPixelsAndBack) {
  // An hour over 600 pixels from x = 100: six seconds a pixel.
  const TimeAxis axis({historyAt(10, 0), historyAt(11, 0)}, 100, 600);
  // 10:30 is 1,800 seconds in, 300 pixels, so x = 400. 9:54 lies before the range and gives 40:
  // moments outside are carried on along the same scale, not held at the edge.
  for (const MappingCase& c : std::vector<MappingCase>{{historyAt(10, 0), 100},
                                                       {historyAt(10, 30), 400},
                                                       {historyAt(11, 0), 700},
                                                       {historyAt(10, 0, 6), 101},
                                                       {historyAt(9, 54), 40}}) {
    EXPECT_DOUBLE_EQ(axis.x(c.moment), c.x) << c.moment;
    EXPECT_EQ(axis.at(c.x), c.moment) << c.x;
  }
}

// The factor multiplies the span, and the anchor is the fraction of the range, 0 at its start and
// 1 at its end, whose moment stays in place.
struct ZoomCase {
  const char* name;
  double factor;
  double anchor;
  TimeRange expected;
};

TEST(TimeAxisTest, ZoomsAroundTheAnchorWithinItsLimits) {
  const TimeRange hour{historyAt(10, 0), historyAt(11, 0)};
  // For "out at a quarter" the anchor is 10:15 and the new span two hours, a quarter of which lies
  // before it: the range starts at 9:45. A factor of 0.001 would leave 3.6 seconds and is held at
  // two minutes.
  const std::vector<ZoomCase> cases = {
      {"in at the end keeps the end", 0.5, 1.0, {historyAt(10, 30), historyAt(11, 0)}},
      {"in at the start keeps the start", 0.5, 0.0, {historyAt(10, 0), historyAt(10, 30)}},
      {"in at the middle keeps the middle", 0.5, 0.5, {historyAt(10, 15), historyAt(10, 45)}},
      {"out at the end", 2.0, 1.0, {historyAt(9, 0), historyAt(11, 0)}},
      {"out at a quarter", 2.0, 0.25, {historyAt(9, 45), historyAt(11, 45)}},
      {"no closer than two minutes", 0.001, 1.0, {historyAt(10, 58), historyAt(11, 0)}},
      {"an anchor outside is taken at the edge", 0.5, 3.0, {historyAt(10, 30), historyAt(11, 0)}},
  };
  for (const ZoomCase& c : cases) {
    EXPECT_EQ(zoomed(hour, c.factor, c.anchor), c.expected) << c.name;
  }
  // The span is limited at the other end as well, however large the factor.
  EXPECT_EQ(zoomed(hour, 1e9, 1.0).span(), kLongestSpanMs);
  EXPECT_EQ(panned(hour, -kMinute), (TimeRange{historyAt(9, 59), historyAt(10, 59)}));
}

struct LiveFrameCase {
  const char* name;
  TimeRange frame;
  UnixMs now;
  TimeRange expected;
};

TEST(TimeAxisTest, HoldsTheLiveRangeUntilThePresentReachesItsEnd) {
  // A tenth of the hour, 6 minutes, is left free after the present and 54 minutes lie before it.
  const TimeRange hour = liveFrame(historyAt(12, 0), 60 * kMinute);
  // The present at nine tenths, at most an hour before the end.
  EXPECT_EQ(hour, (TimeRange{historyAt(11, 6), historyAt(12, 6)}));
  EXPECT_EQ(liveFrame(historyAt(12, 0), 10 * kMinute),
            (TimeRange{historyAt(11, 51), historyAt(12, 1)}));
  // A tenth of 30 days would be three days of empty chart, so the one-hour limit applies.
  EXPECT_EQ(liveFrame(historyAt(12, 0), 30 * kDay).to, historyAt(13, 0));
  // A frame made to show a past from the present keeps all of it in sight, with at most a
  // minute's worth of rounding more.
  for (const UnixMs past : {2 * kMinute, 10 * kMinute + 7, 9 * kDay, 400 * kDay}) {
    // liveSpanShowing works backwards from the past wanted to the whole span, under both rules: a
    // tenth ahead for the short ones, one hour ahead for 9 and 400 days. The odd 7 ms makes the
    // rounding show.
    const TimeRange frame = liveFrame(historyAt(12, 0), liveSpanShowing(past));
    EXPECT_LE(frame.from, historyAt(12, 0) - past) << past;
    EXPECT_GT(frame.from, historyAt(12, 0) - past - kMinute) << past;
  }
  // The end is exclusive: one millisecond before 12:06 the frame stays, and at 12:06 a new one of
  // the same span is laid around the present. In between the chart stands still instead of sliding
  // every second.
  const std::vector<LiveFrameCase> cases = {
      {"a second later, the same", hour, historyAt(12, 0, 1), hour},
      {"a moment before the end, the same", hour, historyAt(12, 6) - 1, hour},
      {"at the end, the next", hour, historyAt(12, 6), {historyAt(11, 12), historyAt(12, 12)}},
      {"long after, around the present",
       hour,
       historyAt(15, 0),
       {historyAt(14, 6), historyAt(15, 6)}},
      {"before its start (the clock set back), around the present",
       hour,
       historyAt(10, 0),
       {historyAt(9, 6), historyAt(10, 6)}},
  };
  for (const LiveFrameCase& c : cases) EXPECT_EQ(followed(c.frame, c.now), c.expected) << c.name;
}

// Two hours of minutes from 10:00, with the present set at their end so that no minute is still in
// progress. Tests change their own copy.
ChartContent fixtureContent() {
  const auto fixture = historyFixture();
  ChartContent content;
  for (const evidence::MinuteRecord& minute : fixture.minutes)
    content.minutes.push_back(evidence::CompactMinute::of(minute));
  content.outages = fixture.outages;
  content.now = historyAt(12, 0);
  return content;
}

class ChartPictureTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 500;

  // A new QImage holds undefined pixels, so it is filled before drawing. The painter gets the font
  // that geometry() measures with; otherwise the areas examined would not be those drawn.
  QImage draw(const ChartContent& content, TimeRange range) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    drawHistoryChart(painter, area(), content, range);
    return image;
  }
  static QFont font() {
    QFont font;
    // A size in pixels keeps the layout independent of the screen's resolution.
    font.setPixelSize(12);
    return font;
  }
  static QRectF area() { return QRectF(0, 0, kWidth, kHeight); }
  static ChartGeometry geometry() { return chartGeometry(area(), QFontMetricsF(font())); }
  static int countPixels(const QImage& image, const QRectF& rect,
                         const std::function<bool(QColor)>& wanted) {
    int count = 0;
    // toAlignedRect grows outwards to whole pixels, so 10.4 to 12.6 covers pixels 10 to 12.
    // Callers therefore keep a margin from the edges they test. The intersection keeps pixelColor
    // inside the image.
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
      for (int x = pixels.left(); x <= pixels.right(); ++x)
        if (wanted(image.pixelColor(x, y))) ++count;
    return count;
  }
  // Accepts a red blended with the white ground, such as (255, 150, 150), but no grey or white,
  // where the three channels are equal.
  static bool reddish(QColor colour) {
    return colour.red() > 150 && colour.red() - colour.green() > 80 &&
           colour.red() - colour.blue() > 80;
  }
};

TEST_F(ChartPictureTest, DrawsAnOutageAsASpanWithItsCauseLetterAtItsMoments) {
  const TimeRange range{historyAt(10, 50), historyAt(11, 10)};
  const QImage image = draw(fixtureContent(), range);
  const ChartGeometry where = geometry();
  const TimeAxis axis = where.timeAxis(range);
  const double from = axis.x(historyAt(11, 0, 5));
  const double to = axis.x(historyAt(11, 0, 20));
  // The 15 seconds are an eightieth of the range; they must be wide enough to leave something
  // inside the two-pixel margins taken below.
  ASSERT_GT(to - from, 10);
  // The span fills the plots between its bounds, and nowhere a little before or after it.
  const auto strip = [&](double left, double right) {
    return QRectF(left, where.roundTrip.top() + 2, right - left, where.roundTrip.height() / 3);
  };
  const QRectF inside = strip(from + 2, to - 2);
  // A fifth is left for whatever else is drawn across the span.
  EXPECT_GT(countPixels(image, inside, reddish), inside.width() * inside.height() * 0.8);
  EXPECT_EQ(countPixels(image, strip(from - 12, from - 3), reddish), 0);
  EXPECT_EQ(countPixels(image, strip(to + 3, to + 12), reddish), 0);
  // Its letter (F: the provider) stands above it in the row of marks, and only there.
  const auto ink = [](QColor colour) { return colour.value() < 200; };
  // The letter can be wider than its span, so four pixels on either side are included.
  EXPECT_GT(
      countPixels(image, QRectF(from - 4, where.marks.top(), to - from + 8, where.marks.height()),
                  ink),
      5);
  // The search for stray ink covers the row to the left, stopping 20 pixels short of the span.
  EXPECT_EQ(countPixels(image,
                        QRectF(where.marks.left(), where.marks.top(),
                               from - 20 - where.marks.left(), where.marks.height()),
                        ink),
            0);
  EXPECT_EQ(causeLetter(evidence::OutageCause::Provider), "F");
  EXPECT_EQ(causeLetter(evidence::OutageCause::LocalNetwork), "R");
  EXPECT_EQ(causeLetter(evidence::OutageCause::NameService), "D");
  EXPECT_EQ(causeLetter(evidence::OutageCause::Mixed), "M");
}

TEST_F(ChartPictureTest, KeepsASingleLostMinuteVisibleAtEveryZoom) {
  ChartContent content = fixtureContent();
  content.outages.clear();
  for (auto& minute : content.minutes) minute.echoesLost = 0;
  // One echo of 60 is 1.7 %, a very low bar, and over a year its minute is less than a hundredth
  // of a pixel wide. Both its height and its width therefore need a minimum.
  content.minutes[30].echoesLost = 1;  // 10:30, one echo of 60
  const UnixMs lost = historyAt(10, 30, 30);
  const ChartGeometry where = geometry();
  const auto lossInk = [](QColor colour) { return colour == kLossColour; };
  for (const UnixMs span : {10 * kMinute, 60 * kMinute, kDay, 7 * kDay, 30 * kDay, 365 * kDay}) {
    // The lost minute sits a third of the way across at every zoom, well away from the edges.
    const TimeRange range{lost - span / 3, lost - span / 3 + span};
    const QImage image = draw(content, range);
    const double x = where.timeAxis(range).x(lost);
    // Three pixels wide and two high at the bottom of the loss plot, where even the smallest bar
    // must leave ink. The colour is compared exactly, so a faded bar does not count.
    const QRectF foot(x - 1.5, where.loss.bottom() - 2, 3, 2);
    EXPECT_GT(countPixels(image, foot, lossInk), 0) << "over " << span / kMinute << " minutes";
    // And nothing is drawn as lost elsewhere.
    const double minuteStart = where.timeAxis(range).x(historyAt(10, 30));
    // Stops three pixels before the minute's start, as the bar may be widened around it.
    const QRectF away(where.loss.left(), where.loss.top(), minuteStart - 3 - where.loss.left(),
                      where.loss.height());
    EXPECT_EQ(countPixels(image, away, lossInk), 0) << "over " << span / kMinute << " minutes";
  }
}

// The minute in progress is drawn up to the present, not over the rest of its minute: a cut
// going on must not show losses still to come.
TEST_F(ChartPictureTest, DrawsTheMinuteInProgressOnlyUpToThePresent) {
  ChartContent content = fixtureContent();
  content.outages.clear();
  for (auto& minute : content.minutes) minute.echoesLost = 0;
  auto& inProgress = content.minutes.back();
  // Losing every echo gives the tallest bar, so a part drawn too far would cross the rows
  // examined.
  inProgress.echoesLost = inProgress.echoesSent;
  // The last minute starts at 11:59 and the present is 11:59:20, which leaves 40 seconds of it to
  // come.
  content.now = inProgress.minuteStart() + 20'000;
  const TimeRange range{content.now - 9 * kMinute, content.now + kMinute};
  const QImage image = draw(content, range);
  const ChartGeometry where = geometry();
  const TimeAxis axis = where.timeAxis(range);
  const double start = axis.x(inProgress.minuteStart());
  const double present = axis.x(content.now);
  const double end = axis.x(inProgress.minuteStart() + kMinute);
  // Those 40 seconds are a fifteenth of the range; without enough pixels the check for absent ink
  // would prove nothing.
  ASSERT_GT(end - present, 20);
  const auto lossInk = [](QColor colour) { return colour == kLossColour; };
  const auto lossRows = [&](double left, double right) {
    return QRectF(left, where.loss.top() + 2, right - left, where.loss.height() - 4);
  };
  EXPECT_GT(countPixels(image, lossRows(start + 2, present - 2), lossInk), 0);
  EXPECT_EQ(countPixels(image, lossRows(present + 3, end), lossInk), 0);
  // Without a present in the range (a past range, kvz-report's charts), the minute is whole.
  content.now = range.to + kMinute;
  EXPECT_GT(countPixels(draw(content, range), lossRows(present + 3, end), lossInk), 0);
}

TEST(MinuteColumnsTest, KeepsTheExtremesAndTheWorstMinuteOfEachColumn) {
  std::vector<evidence::CompactMinute> minutes;
  for (const evidence::MinuteRecord& minute : historyFixture().minutes)
    minutes.push_back(evidence::CompactMinute::of(minute));
  // Minutes 7 and 8 both fall in the first half hour: its extremes must come from two different
  // minutes, while its median stays at 20 ms.
  minutes[7].roundTripMaxUs = 900'000;
  minutes[8].roundTripMinUs = 2'000;
  // Two hours in four columns of half an hour.
  const auto columns = evidence::minuteColumns(minutes, historyAt(10, 0), historyAt(12, 0), 4);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].minutes, 30);
  EXPECT_EQ(columns[0].roundTripMaxMs, 900);
  EXPECT_EQ(columns[0].roundTripMinMs, 2);
  EXPECT_EQ(columns[0].roundTripMedianMs, 20);
  EXPECT_EQ(columns[0].echoesLost, 0);
  EXPECT_EQ(columns[1].echoesLost, 1);  // 10:30
  // The worst minute is one lost of 60, not one lost of the column's 1,800 echoes.
  EXPECT_NEAR(columns[1].worstLossPercent, 100.0 / 60, 1e-9);
  // The 4 lost at 11:30 and the 30 at 11:45 are added up, but the worst loss is that of 11:45
  // alone.
  EXPECT_EQ(columns[3].echoesLost, 34);                // 11:30 and 11:45
  EXPECT_NEAR(columns[3].worstLossPercent, 50, 1e-9);  // 30 of 60 at 11:45
  // Zoomed in, one minute covers many columns, each with its figures.
  const auto fine = evidence::minuteColumns(minutes, historyAt(10, 30), historyAt(10, 32), 120);
  EXPECT_EQ(fine[0].echoesLost, 1);
  EXPECT_EQ(fine[59].echoesLost, 1);
  EXPECT_EQ(fine[60].echoesLost, 0);
  // An empty range gives no columns at all.
  EXPECT_TRUE(evidence::minuteColumns(minutes, historyAt(10, 0), historyAt(10, 0), 4).empty());
}

TEST_F(ChartPictureTest, TellsTheFiguresUnderThePointer) {
  const ChartContent content = fixtureContent();
  const ChartGeometry where = geometry();
  // Turns the moment into a pointer position with the same axis as the drawing, so a test can name
  // a time instead of a pixel.
  const auto tip = [&](TimeRange range, UnixMs moment, double y) {
    return chartTooltip(content, range, where, QPointF(where.timeAxis(range).x(moment), y))
        .toStdString();
  };
  const TimeRange around{historyAt(10, 50), historyAt(11, 10)};
  const double inPlot = where.roundTrip.center().y();
  // Inside an outage's span the outage is told in place of the minute's figures.
  EXPECT_EQ(tip(around, historyAt(11, 0, 12), inPlot),
            "Coupure (cause : fournisseur) : du 17/12/2026 11:00:05 au 17/12/2026 11:00:20, 15 s");
  EXPECT_EQ(tip(around, historyAt(10, 55, 30), inPlot),
            "17/12/2026 10:55 : aller-retour médian 20,0 ms (95e centile 30,0 ms, extrêmes 15,0 à "
            "40,0 ms) ; échos perdus 0 sur 60 (0,0 %)");
  // A time-out is told on its mark, not across the plots.
  const TimeRange timeOut{historyAt(11, 20), historyAt(11, 40)};
  EXPECT_EQ(tip(timeOut, historyAt(11, 30, 12), where.marks.center().y()),
            "Time-out (cause : fournisseur) : du 17/12/2026 11:30:10 au 17/12/2026 11:30:14, 4 s");
  // The first 19 characters are the minute's heading, enough to show that the plot answers with
  // the minute and not the time-out.
  EXPECT_EQ(tip(timeOut, historyAt(11, 30, 12), inPlot).substr(0, 19), "17/12/2026 11:30 : ");
  // Zoomed out, a pixel column pools its minutes, the worst one's loss told apart.
  const TimeRange day{historyAt(0, 0), historyAt(24, 0)};
  // A day has 1,440 minutes on fewer than 1,000 pixels, so a column holds more than one. The text
  // opens with a range, and rfind from position 0 tests for that beginning.
  const std::string pooled = tip(day, historyAt(10, 30, 30), inPlot);
  EXPECT_EQ(pooled.rfind("Du 17/12/2026 10:", 0), 0u) << pooled;
  EXPECT_NE(pooled.find("pire minute 1,7 %"), std::string::npos) << pooled;
  // Nothing where nothing was measured, nor outside the plots.
  EXPECT_EQ(tip(day, historyAt(3, 0), inPlot), "");
  EXPECT_EQ(tip(around, historyAt(10, 55), where.legend.center().y()), "");
}

TEST(HistorySummaryTest, CountsTheVisibleRange) {
  const ChartContent content = fixtureContent();
  const RangeSummary all = summarize(content, {historyAt(10, 0), historyAt(12, 0)});
  EXPECT_EQ(all.monitoredMs, 120 * kMinute);
  // The outages last 15 and 30 seconds. The time-out's 4 seconds are not down time, although its
  // lost echoes count in the loss.
  EXPECT_EQ(all.downMs, 45'000);
  EXPECT_EQ(all.outages, 2);
  EXPECT_EQ(all.timeOuts, 1);
  // 45 seconds of 7,200 are 0.625 %, leaving 99.375 %, shown as 99,38. The 50 echoes lost of 7,200
  // make 0,69 %.
  EXPECT_EQ(summaryText(all).toStdString(),
            "Disponibilité 99,38 % · 2 coupures · 1 time-out · aller-retour médian 20,0 ms · "
            "pertes 0,69 %");
  // Half of the first outage: half its length, and it counts.
  const RangeSummary cut = summarize(content, {historyAt(11, 0, 12) + 500, historyAt(11, 10)});
  EXPECT_EQ(cut.outages, 1);
  EXPECT_EQ(cut.downMs, 7'500);
  // With nothing monitored there is no time to divide by, and a sentence replaces the figures.
  EXPECT_EQ(summaryText(summarize(content, {historyAt(2, 0), historyAt(3, 0)})).toStdString(),
            "Aucune mesure sur cette période");
}

// The outages a range's drawing and summary look at: every one that reaches into the range, a
// cut of nine days among them, and with the longest length known none cut long before.
TEST(OutagesReachingTest, HoldsEveryOutageThatReachesTheRange) {
  using evidence::OutageKind;
  constexpr UnixMs kDay = 86'400'000;
  ChartContent content;
  const UnixMs start = historyAt(0, 0) - 20 * kDay;
  // Four cuts of 30 seconds a day, except day 5, whose single cut lasts until day 14. The list is
  // in order of start but not of end: short cuts of days 6 to 13 begin later and end sooner than
  // the long one.
  for (int day = 0; day < 20; ++day) {
    if (day == 5) {
      content.outages.push_back(
          kvz::testing::historyOutage(OutageKind::Outage, start + day * kDay, 9 * 86'400, true));
      continue;
    }
    for (int hour = 0; hour < 24; hour += 6)
      content.outages.push_back(kvz::testing::historyOutage(
          OutageKind::Outage, start + day * kDay + hour * 3'600'000LL, 30, false));
  }
  // Both comparisons are strict, so an outage that merely touches an end of the range does not
  // reach it.
  const auto reaches = [](const OutageRecord& outage, TimeRange range) {
    const OutageSpan span = spanOf(outage);
    return span.to > range.from && span.from < range.to;
  };
  // In turn: inside the long cut, eight days after it began; the last day; the day before the
  // first cut, which starts just as the range ends; and an hour of day 6 that only the long cut
  // reaches.
  const TimeRange ranges[] = {{start + 13 * kDay, start + 13 * kDay + 600'000},
                              {start + 19 * kDay, start + 20 * kDay},
                              {start - kDay, start},
                              {start + 6 * kDay + 3'600'000, start + 6 * kDay + 7'200'000}};
  for (const bool known : {false, true}) {
    // With the length unknown the largest value stands in, so no outage can be ruled out for
    // having started too long ago.
    content.longestOutageMs = known ? 9 * kDay : std::numeric_limits<UnixMs>::max();
    for (const TimeRange range : ranges) {
      SCOPED_TRACE(::testing::Message() << known << " " << (range.from - start) / 60'000);
      const std::span<const OutageRecord> near = outagesReaching(content, range);
      for (const OutageRecord& outage : content.outages) {
        // The result is a view into content.outages, so membership is told by address.
        const bool in = &outage >= near.data() && &outage < near.data() + near.size();
        // Only this direction is required: the view is one unbroken run and may also hold short
        // cuts that ended before the range.
        if (reaches(outage, range)) {
          EXPECT_TRUE(in);
        }
        if (in) {
          EXPECT_LT(outage.firstUnansweredSentAt, range.to);
        }
        if (known && in) {
          // No cut is longer than nine days, so one that started earlier than this cannot reach
          // the range and must be left out.
          EXPECT_GE(outage.firstUnansweredSentAt, range.from - 9 * kDay);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvz::history
