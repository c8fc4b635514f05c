#include "history/history_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <span>
#include <vector>

#include "evidence/minute_columns.h"
#include "history/chart_scale.h"
#include "history/french_text.h"

namespace kvz::history {

namespace {

using evidence::ColumnRun;
using evidence::MinuteColumn;
using evidence::OutageCause;
using evidence::OutageKind;

constexpr UnixMs kMinuteMs = 60'000;
constexpr UnixMs kSecondMs = 1'000;
constexpr double kThinnestSpan = 2.0;  // pixels: an outage of a second stays visible zoomed out

QColor causeColour(OutageCause cause) {
  switch (cause) {
    case OutageCause::LocalNetwork:
      return {190, 20, 20};
    case OutageCause::Provider:
      return {235, 45, 45};
    case OutageCause::NameService:
      return {235, 130, 20};
    case OutageCause::Mixed:
      return {150, 40, 130};
    case OutageCause::Unknown:
      break;
  }
  return {120, 120, 120};
}

// The pattern over the span's colour, a second way to tell causes apart.
Qt::BrushStyle causePattern(OutageCause cause) {
  switch (cause) {
    case OutageCause::LocalNetwork:
      return Qt::NoBrush;
    case OutageCause::Provider:
      return Qt::BDiagPattern;
    case OutageCause::NameService:
      return Qt::Dense6Pattern;
    case OutageCause::Mixed:
      return Qt::DiagCrossPattern;
    case OutageCause::Unknown:
      break;
  }
  return Qt::HorPattern;
}

// Pixel columns (bands, bars, ticks) written straight into an image, then laid on the chart.
// Qt's raster engine hands every fill of many scanlines to its thread pool, at a cost per call
// far above the cost per pixel: a chart that filled a tall rectangle per pixel column would
// spend its time there. The fills are gathered first, then written a strip of rows at a time
// into one small image drawn once per strip: an image the size of the whole plot (4 MB at
// 1920 pixels) would be a large block allocated at every redraw. A later column overwrites an
// earlier one where they meet.
// Only the columns under `exposed` (and a pixel either side) are written.
class ColumnRaster {
 public:
  ColumnRaster(const QRectF& plot, const QRectF& exposed)
      : origin_(plot.topLeft()),
        width_(std::max(1, int(std::ceil(plot.width())))),
        height_(std::max(1, int(std::ceil(plot.height())))),
        shownFrom_(std::clamp(int(std::floor(exposed.left() - origin_.x())) - 1, 0, width_)),
        shownTo_(
            std::clamp(int(std::ceil(exposed.right() - origin_.x())) + 1, shownFrom_, width_)) {}

  // The columns from `left` to `right` filled from `top` to `bottom` (chart coordinates), at
  // least one pixel each way.
  void fill(double left, double right, double top, double bottom, const QColor& colour) {
    Fill fill;
    fill.x0 = std::clamp(int(std::floor(left - origin_.x())), 0, width_ - 1);
    fill.x1 = std::clamp(int(std::floor(right - origin_.x())), fill.x0 + 1, width_);
    fill.y0 = std::clamp(int(std::floor(top - origin_.y())), 0, height_ - 1);
    fill.y1 = std::clamp(int(std::ceil(bottom - origin_.y())), fill.y0 + 1, height_);
    fill.pixel = qPremultiply(colour.rgba());
    fill.x0 = std::max(fill.x0, shownFrom_) - shownFrom_;
    fill.x1 = std::min(fill.x1, shownTo_) - shownFrom_;
    if (fill.x0 < fill.x1) fills_.push_back(fill);
  }

  // Through `strip`, an image kept by the caller for every raster of one drawing: made anew for
  // each, its pages would be taken from the system, zeroed and given back four times a redraw.
  void draw(QPainter& painter, QImage& strip) const {
    if (fills_.empty()) return;
    const int shownWidth = shownTo_ - shownFrom_;
    // Only the rows the fills reach: a live second's few columns of round trips lie in a band
    // of the plot, and every row of the image is cleared and laid on the chart.
    int firstRow = height_;
    int endRow = 0;
    for (const Fill& fill : fills_) {
      firstRow = std::min(firstRow, fill.y0);
      endRow = std::max(endRow, fill.y1);
    }
    // 240 KB at 1920 pixels at most: below the size that glibc maps apart. Only the part of
    // the image this raster covers is cleared and laid: a live second's is a few pixels.
    const int stripRows = std::clamp(60'000 / shownWidth, 1, endRow - firstRow);
    if (strip.width() < shownWidth || strip.height() < stripRows)
      strip = QImage(std::max(strip.width(), shownWidth), std::max(strip.height(), stripRows),
                     QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = strip.bits();
    const qsizetype stride = strip.bytesPerLine();
    for (int top = firstRow; top < endRow; top += stripRows) {
      const int bottom = std::min(top + stripRows, endRow);
      bool drawn = false;
      for (const Fill& fill : fills_) {
        const int y0 = std::max(fill.y0, top);
        const int y1 = std::min(fill.y1, bottom);
        if (y0 >= y1) continue;
        if (!drawn) {
          for (int y = 0; y < bottom - top; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + std::ptrdiff_t(y) * stride);
            std::fill(line, line + shownWidth, QRgb(0));
          }
          drawn = true;
        }
        for (int y = y0; y < y1; ++y) {
          auto* line = reinterpret_cast<QRgb*>(bits + std::ptrdiff_t(y - top) * stride);
          std::fill(line + fill.x0, line + fill.x1, fill.pixel);
        }
      }
      if (drawn)
        painter.drawImage(QPointF(origin_.x() + shownFrom_, origin_.y() + top), strip,
                          QRect(0, 0, shownWidth, bottom - top));
    }
  }

 private:
  struct Fill {
    int x0, x1, y0, y1;
    QRgb pixel;
  };
  QPointF origin_;
  int width_;
  int height_;
  int shownFrom_;  // the columns written, [shownFrom_, shownTo_)
  int shownTo_;
  std::vector<Fill> fills_;
};

// The pixel columns drawn: runs of alike columns, of `count` across the plot.
struct ShownColumns {
  std::span<const ColumnRun> runs;
  std::size_t count = 1;
  // The image their rasters lay the columns through, one for the whole drawing.
  QImage* strip = nullptr;

  // Where the present is drawn: the minutes stop there.
  double presentX = std::numeric_limits<double>::infinity();

  double width(const QRectF& plot) const { return plot.width() / double(count); }
  // The left edge of a column.
  double left(const QRectF& plot, int column) const {
    return plot.left() + width(plot) * double(column);
  }
  // The right edge of a run, `least` pixels from its last column's left edge at least.
  double right(const QRectF& plot, const ColumnRun& run, double least = 0) const {
    return left(plot, run.end - 1) + std::max(width(plot), least);
  }
  // What of `exposed` the minutes fill: nothing right of the present, so that the minute in
  // progress covers its seconds so far and not the rest of its minute, still to come. Its
  // right edge may fall left of its left one: then nothing is filled.
  QRectF measured(const QRectF& exposed) const {
    if (exposed.right() <= presentX) return exposed;
    QRectF cut = exposed;
    cut.setRight(presentX);
    return cut;
  }
};

QString numberText(double value, double step) {
  const int decimals = decimalsOf(step);
  if (decimals == 0) return QString::number(std::llround(value));
  return decimalText(value, decimals);
}

// A value axis from 0 to `top` (kValueTicks steps): its step and top.
struct ValueScale {
  double step = 1;
  double top = 4;
  double y(const QRectF& plot, double value) const { return valueY(plot, top, value); }
};

ValueScale scaleFor(double largest, double smallest) {
  const double step = tickStep(std::max(largest, smallest), smallest);
  return {step, step * kValueTicks};
}

// The seconds of the session from the first sent at or after `from`.
std::deque<SecondSample>::const_iterator secondsFrom(const std::deque<SecondSample>& seconds,
                                                     UnixMs from) {
  return std::partition_point(seconds.begin(), seconds.end(),
                              [from](const SecondSample& sample) { return sample.sentAt < from; });
}

// The stretch of time whose drawing can reach into `exposed`, with `pixels` to spare either
// side and `ms` more.
TimeRange exposedTimes(const TimeAxis& axis, const QRectF& exposed, double pixels, UnixMs ms) {
  return {axis.at(exposed.left() - pixels) - ms, axis.at(exposed.right() + pixels) + ms};
}

// A horizontal line from `left` to `right`, drawn only across what is exposed (and two pixels
// either side): the same pixels there, without walking the rest.
void drawHorizontal(QPainter& painter, double y, double left, double right, const QRectF& exposed) {
  left = std::max(left, exposed.left() - 2);
  right = std::min(right, exposed.right() + 2);
  if (left > right || y < exposed.top() - 2 || y > exposed.bottom() + 2) return;
  painter.drawLine(QPointF(left, y), QPointF(right, y));
}

// The same for a vertical line, drawn from `from` to `to` as the whole drawing draws it.
void drawVertical(QPainter& painter, double x, double from, double to, const QRectF& exposed) {
  const double low = exposed.top() - 2;
  const double high = exposed.bottom() + 2;
  if (x < exposed.left() - 2 || x > exposed.right() + 2) return;
  if (std::max(from, to) < low || std::min(from, to) > high) return;
  painter.drawLine(QPointF(x, std::clamp(from, low, high)), QPointF(x, std::clamp(to, low, high)));
}

// The local zone's offset from UTC at `moment`, in ms. Qt reads the zone again at each
// question (a look at /etc/localtime, longer than a live second's drawing), and a live chart
// asks for the same moment, its range's start, at every second.
UnixMs zoneOffsetAt(UnixMs moment) {
  static thread_local UnixMs askedFor = std::numeric_limits<UnixMs>::min();
  static thread_local UnixMs offset = 0;
  if (moment != askedFor) {
    offset = UnixMs(QDateTime::fromMSecsSinceEpoch(moment).offsetFromUtc()) * kSecondMs;
    askedFor = moment;
  }
  return offset;
}

void drawValueAxis(QPainter& painter, const QRectF& plot, const ValueScale& scale,
                   const QRectF& exposed, const QFontMetricsF& metrics) {
  const double lineHeight = metrics.height();
  for (int tick = 0; tick <= kValueTicks; ++tick) {
    const double value = scale.step * tick;
    const double y = scale.y(plot, value);
    painter.setPen(QPen(kGridColour, 0));
    drawHorizontal(painter, y, plot.left(), plot.right(), exposed);
    const QRectF label(0, y - lineHeight / 2, plot.left() - lineHeight * 0.25, lineHeight);
    if (!label.intersects(exposed)) continue;
    painter.setPen(Qt::black);
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, numberText(value, scale.step));
  }
}

// A round step for the time axis' labels, in local time, such that labels `labelWidth` wide
// fit side by side.
UnixMs timeStep(TimeRange range, double width, double labelWidth) {
  static constexpr std::array<UnixMs, 20> kSteps = {
      kMinuteMs,          2 * kMinuteMs,      5 * kMinuteMs,       10 * kMinuteMs,
      15 * kMinuteMs,     30 * kMinuteMs,     60 * kMinuteMs,      2 * 60 * kMinuteMs,
      3 * 60 * kMinuteMs, 6 * 60 * kMinuteMs, 12 * 60 * kMinuteMs, 86'400'000,
      2 * 86'400'000LL,   7 * 86'400'000LL,   14 * 86'400'000LL,   28 * 86'400'000LL,
      91 * 86'400'000LL,  182 * 86'400'000LL, 364 * 86'400'000LL,  728 * 86'400'000LL};
  for (const UnixMs step : kSteps) {
    if (double(range.span()) / double(step) * labelWidth <= width) return step;
  }
  return kSteps.back();
}

void drawTimeAxis(QPainter& painter, const ChartGeometry& geometry, TimeRange range,
                  const QRectF& exposed, const QFontMetricsF& metrics) {
  const TimeAxis axis = geometry.timeAxis(range);
  const bool withDate = range.span() > 86'400'000 / 2;
  const double labelWidth = withDate ? geometry.dateTimeLabelWidth : geometry.timeLabelWidth;
  const UnixMs step = timeStep(range, axis.width(), labelWidth);
  // Ticks on round local times: the zone's offset at the range's start.
  const UnixMs offset = zoneOffsetAt(range.from);
  const auto floorTo = [](UnixMs value, UnixMs by) {
    return value >= 0 ? value / by * by : -((-value + by - 1) / by) * by;
  };
  const QString format = step >= 86'400'000 ? QStringLiteral("dd/MM")
                         : withDate         ? QStringLiteral("dd/MM HH:mm")
                                            : QStringLiteral("HH:mm");
  for (UnixMs tick = floorTo(range.from + offset, step) - offset + step; tick < range.to;
       tick += step) {
    const double x = axis.x(tick);
    if (x < exposed.left() - 2 * labelWidth || x > exposed.right() + 2 * labelWidth) continue;
    painter.setPen(QPen(kGridColour, 0));
    drawVertical(painter, x, geometry.roundTrip.top(), geometry.lookups.bottom(), exposed);
    // A label's text is made only where it can be seen: a label is drawn within half its width
    // and two pixels of its tick, and no label is twice as wide as the sample plus a line.
    if (!QRectF(x - labelWidth, geometry.axis.top(), 2 * labelWidth, geometry.axis.height())
             .intersects(exposed))
      continue;
    painter.setPen(Qt::black);
    const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
    const double half = metrics.horizontalAdvance(label) / 2;
    if (x - half < geometry.axis.left() - metrics.height() ||
        x + half > geometry.axis.right() + metrics.height())
      continue;
    painter.drawText(
        QRectF(x - half - 2, geometry.axis.top(), 2 * half + 4, geometry.axis.height()),
        Qt::AlignHCenter | Qt::AlignTop, label);
  }
}

struct DrawnSpan {
  OutageCause cause;
  double left;
  double right;
};

DrawnSpan drawnSpan(const TimeAxis& axis, OutageSpan span, OutageCause cause) {
  double left = axis.x(span.from);
  double right = axis.x(span.to);
  if (right - left < kThinnestSpan) {
    const double middle = (left + right) / 2;
    left = middle - kThinnestSpan / 2;
    right = middle + kThinnestSpan / 2;
  }
  return {cause, left, right};
}

void drawOutages(QPainter& painter, const ChartGeometry& geometry, const ChartContent& content,
                 TimeRange range, const QRectF& exposed, const QFontMetricsF& metrics) {
  const TimeAxis axis = geometry.timeAxis(range);
  std::vector<DrawnSpan> spans;
  std::vector<double> timeOuts;
  const auto inRange = [&](OutageSpan span) {
    return span.to > range.from && span.from < range.to;
  };
  for (const OutageRecord& outage : outagesReaching(content, range)) {
    const OutageSpan span = spanOf(outage);
    if (!inRange(span)) continue;
    if (outage.kind == OutageKind::TimeOut) {
      timeOuts.push_back((axis.x(span.from) + axis.x(span.to)) / 2);
    } else {
      spans.push_back(drawnSpan(axis, span, evidence::causeOf(outage)));
    }
  }
  if (content.openOutage) {
    const OutageSpan span = spanOfOpen(*content.openOutage, content.now);
    if (inRange(span))
      spans.push_back(drawnSpan(axis, span, evidence::causeOf(*content.openOutage)));
  }

  const QRectF band(geometry.roundTrip.left(), geometry.roundTrip.top(), geometry.roundTrip.width(),
                    geometry.lookups.bottom() - geometry.roundTrip.top());
  painter.save();
  painter.setClipRect(band);
  // The spans drawn once on a strip as wide as the plot and as tall as one period of the
  // patterns, then laid down the whole height as a texture: one fill, whatever their number.
  // Only those that reach what is exposed.
  const auto exposedSpan = [&](const DrawnSpan& span) {
    return span.right + 2 >= exposed.left() && span.left - 2 <= exposed.right();
  };
  const bool anyExposed = std::any_of(spans.begin(), spans.end(), exposedSpan);
  constexpr int kPatternPeriod = 8;
  QImage strip;
  if (anyExposed) {
    strip = QImage(std::max(1, int(std::ceil(band.width()))), kPatternPeriod,
                   QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter stripPainter(&strip);
    for (const DrawnSpan& span : spans) {
      if (!exposedSpan(span)) continue;
      const QRectF rect(span.left - band.left(), 0, span.right - span.left, kPatternPeriod);
      QColor fill = causeColour(span.cause);
      fill.setAlpha(180);
      stripPainter.fillRect(rect, fill);
      const Qt::BrushStyle pattern = causePattern(span.cause);
      if (pattern != Qt::NoBrush)
        stripPainter.fillRect(rect, QBrush(causeColour(span.cause).darker(150), pattern));
    }
  }
  if (anyExposed) {
    painter.setBrushOrigin(band.topLeft());
    painter.fillRect(band, QBrush(strip));
  }
  painter.restore();

  // The letters above the spans, as many as fit side by side; none to place when no span
  // comes within two letters' width of what is exposed (a letter stands over its span).
  const double letterReach = 2 * metrics.height();
  const bool lettersExposed = exposed.top() <= geometry.marks.bottom() &&
                              std::any_of(spans.begin(), spans.end(), [&](const DrawnSpan& span) {
                                return span.right + letterReach >= exposed.left() &&
                                       span.left - letterReach <= exposed.right();
                              });
  if (lettersExposed) {
    painter.save();
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetricsF boldMetrics(bold);
    // Each cause's letter measured once: the walk places every span's letter from the left,
    // and a month holds hundreds of spans.
    std::array<double, 5> letterWidths{};
    letterWidths.fill(-1);
    double freeFrom = geometry.marks.left() - metrics.height();
    for (const DrawnSpan& span : spans) {
      const QString letter = causeLetter(span.cause);
      double& width = letterWidths[std::size_t(span.cause) % letterWidths.size()];
      if (width < 0) width = boldMetrics.horizontalAdvance(letter) + 4;
      const double left = std::clamp((span.left + span.right - width) / 2, geometry.marks.left(),
                                     geometry.marks.right() - width);
      if (left < freeFrom) continue;
      freeFrom = left + width + 2;
      const QRectF box(left, geometry.marks.top(), width, geometry.marks.height());
      if (!box.intersects(exposed)) continue;
      painter.setPen(causeColour(span.cause).darker(130));
      painter.drawText(box, Qt::AlignCenter, letter);
    }
    painter.restore();
  }

  // Time-outs: a small triangle pointing down at the row's foot.
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(kTimeOutColour);
  const double size = geometry.marks.height() * 0.35;
  for (const double x : timeOuts) {
    if (x < geometry.marks.left() || x > geometry.marks.right()) continue;
    if (x + size + 1 < exposed.left() || x - size - 1 > exposed.right()) continue;
    const QPointF points[3] = {{x - size, geometry.marks.bottom() - size},
                               {x + size, geometry.marks.bottom() - size},
                               {x, geometry.marks.bottom()}};
    painter.drawPolygon(points, 3);
  }
  painter.restore();
}

bool showsSeconds(const ChartContent& content, TimeRange range) {
  return content.seconds && !content.seconds->empty() && range.span() <= kSecondsShownUpToMs &&
         content.seconds->back().sentAt >= range.from && content.seconds->front().sentAt < range.to;
}

void drawRoundTrips(QPainter& painter, const ChartGeometry& geometry, const ChartContent& content,
                    TimeRange range, const ShownColumns& columns, const ChartScales& scales,
                    const QRectF& exposed, const QFontMetricsF& metrics) {
  const QRectF& plot = geometry.roundTrip;
  const bool seconds = scales.seconds;
  const ValueScale scale{scales.roundTripStep, scales.roundTripTop};
  drawValueAxis(painter, plot, scale, exposed, metrics);

  painter.save();
  painter.setClipRect(plot);
  // The bands, then the median over them as a line two pixels thick that joins each column to
  // the one before it, broken where nothing was measured. The columns of a run are alike: only
  // the first joins the run before.
  ColumnRaster raster(plot, columns.measured(exposed));
  for (const ColumnRun& run : columns.runs) {
    const MinuteColumn& column = run.column;
    if (!column.roundTripMedianMs) continue;
    const double left = columns.left(plot, run.first);
    const double right = columns.right(plot, run);
    raster.fill(left, right, scale.y(plot, *column.roundTripMaxMs),
                scale.y(plot, *column.roundTripMinMs) + 1, kExtremesColour);
    raster.fill(left, right, scale.y(plot, *column.roundTripP95Ms),
                scale.y(plot, *column.roundTripMedianMs) + 1, kHighRoundTripColour);
  }
  double previous = 0;
  int joinedTo = -1;  // the column after the last one with a median
  for (const ColumnRun& run : columns.runs) {
    if (!run.column.roundTripMedianMs) {
      joinedTo = -1;
      continue;
    }
    const double y = scale.y(plot, *run.column.roundTripMedianMs);
    const double left = columns.left(plot, run.first);
    const bool joined = joinedTo == run.first;
    const double from = joined ? std::min(previous, y) : y;
    const double to = joined ? std::max(previous, y) : y;
    const double firstRight = left + columns.width(plot);
    raster.fill(left, firstRight, from - 1, to + 1, kMedianColour);
    if (run.end - run.first > 1)
      raster.fill(columns.left(plot, run.first + 1), columns.right(plot, run), y - 1, y + 1,
                  kMedianColour);
    previous = y;
    joinedTo = run.end;
  }
  raster.draw(painter, *columns.strip);

  if (seconds) {
    const TimeAxis axis = geometry.timeAxis(range);
    // From a few pixels and a second before what is exposed: the line's first point, which
    // the whole drawing may join to an earlier one, lies outside it.
    const TimeRange near = exposedTimes(axis, exposed, 4, 2 * kSecondMs);
    QPainterPath line;
    bool joined = false;
    for (auto it = secondsFrom(*content.seconds, near.from);
         it != content.seconds->end() && it->sentAt < near.to; ++it) {
      const SecondSample& sample = *it;
      if (sample.sentAt < range.from - kSecondMs || sample.sentAt >= range.to + kSecondMs) continue;
      if (!sample.answered) {
        joined = false;
        continue;
      }
      const QPointF point(axis.x(sample.sentAt + kSecondMs / 2), scale.y(plot, sample.roundTripMs));
      if (joined) {
        line.lineTo(point);
      } else {
        line.moveTo(point);
        line.lineTo(point + QPointF(0.01, 0));
      }
      joined = true;
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPath(line);
  }
  painter.restore();
  painter.setPen(QPen(Qt::black, 0));
  drawHorizontal(painter, plot.bottom(), plot.left(), plot.right(), exposed);
  drawVertical(painter, plot.left(), plot.bottom(), plot.top(), exposed);
}

void drawLoss(QPainter& painter, const ChartGeometry& geometry, const ChartContent& content,
              TimeRange range, const ShownColumns& columns, const ChartScales& scales,
              const QRectF& exposed, const QFontMetricsF& metrics) {
  const QRectF& plot = geometry.loss;
  const bool seconds = scales.seconds;
  const ValueScale scale{scales.lossStep, scales.lossTop};
  drawValueAxis(painter, plot, scale, exposed, metrics);
  painter.save();
  painter.setClipRect(plot.adjusted(0, -1, 0, 0));
  // Any loss is at least two pixels high: a single lost echo in a month must show.
  ColumnRaster bars(plot, columns.measured(exposed));
  for (const ColumnRun& run : columns.runs) {
    const MinuteColumn& column = run.column;
    if (column.echoesLost <= 0) continue;
    const double top = std::min(scale.y(plot, column.worstLossPercent), plot.bottom() - 2);
    bars.fill(columns.left(plot, run.first), columns.right(plot, run, 1.0), top, plot.bottom(),
              kLossColour);
  }
  if (seconds) {
    const TimeAxis axis = geometry.timeAxis(range);
    const QColor lostColour(kLossColour.red(), kLossColour.green(), kLossColour.blue(), 90);
    const TimeRange near = exposedTimes(axis, exposed, 2, kSecondMs);
    for (auto it = secondsFrom(*content.seconds, near.from);
         it != content.seconds->end() && it->sentAt < near.to; ++it) {
      const SecondSample& sample = *it;
      if (sample.answered || sample.sentAt < range.from || sample.sentAt >= range.to) continue;
      const double left = axis.x(sample.sentAt);
      bars.fill(left, std::max(axis.x(sample.sentAt + kSecondMs), left + 1), plot.top(),
                plot.bottom(), lostColour);
    }
  }
  bars.draw(painter, *columns.strip);
  painter.restore();
  painter.setPen(QPen(Qt::black, 0));
  drawHorizontal(painter, plot.bottom(), plot.left(), plot.right(), exposed);
  drawVertical(painter, plot.left(), plot.bottom(), plot.top(), exposed);
}

// A row of ticks where a count is above zero (the box's losses, the failed lookups).
template <typename Count>
void drawTickRow(QPainter& painter, const QRectF& row, const QString& name, const QColor& colour,
                 const ShownColumns& columns, Count count, const QRectF& exposed,
                 const QFontMetricsF& metrics) {
  const QRectF label(0, row.top(), row.left() - metrics.height() * 0.25, row.height());
  if (label.intersects(exposed)) {
    painter.setPen(Qt::black);
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, name);
  }
  painter.fillRect(row, QColor(245, 245, 245));
  ColumnRaster ticks(row, columns.measured(exposed));
  for (const ColumnRun& run : columns.runs) {
    if (count(run.column) <= 0) continue;
    ticks.fill(columns.left(row, run.first), columns.right(row, run, 1.0), row.top() + 1,
               row.bottom() - 1, colour);
  }
  ticks.draw(painter, *columns.strip);
}

void drawLegend(QPainter& painter, const QRectF& legend) {
  painter.setPen(Qt::black);
  painter.drawText(
      legend, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
      QStringLiteral("Aller-retour (ms) : médiane (trait), 95e centile et extrêmes (bandes) ; "
                     "pertes : pire minute (%) ; coupures : R réseau local, F fournisseur, D DNS, "
                     "M mixte ; \u25BC time-out"));
}

}  // namespace

QString causeLetter(OutageCause cause) {
  switch (cause) {
    case OutageCause::LocalNetwork:
      return QStringLiteral("R");
    case OutageCause::Provider:
      return QStringLiteral("F");
    case OutageCause::NameService:
      return QStringLiteral("D");
    case OutageCause::Mixed:
      return QStringLiteral("M");
    case OutageCause::Unknown:
      break;
  }
  return QStringLiteral("?");
}

ChartGeometry chartGeometry(const QRectF& area, const QFontMetricsF& metrics) {
  const double line = metrics.height();
  const double axisWidth = metrics.horizontalAdvance(QStringLiteral("00000")) + line * 0.5;
  const double left = area.left() + axisWidth;
  const double width = std::max(area.width() - axisWidth - line * 0.5, 1.0);
  ChartGeometry geometry;
  // Every label stands half a line above and below its tick: the gaps keep them apart.
  geometry.legend = QRectF(area.left(), area.bottom() - line * 2.2, area.width(), line * 2.2);
  geometry.axis = QRectF(left, geometry.legend.top() - line * 1.3, width, line * 1.3);
  geometry.lookups = QRectF(left, geometry.axis.top() - line * 1.05, width, line);
  geometry.gateway = QRectF(left, geometry.lookups.top() - line * 1.1, width, line);
  geometry.marks = QRectF(left, area.top(), width, line * 1.2);
  const double top = geometry.marks.bottom() + line * 0.6;
  const double gap = line * 1.2;
  const double plots = std::max(geometry.gateway.top() - line * 0.8 - top - gap, 4.0);
  geometry.roundTrip = QRectF(left, top, width, plots * 0.68);
  geometry.loss = QRectF(left, geometry.roundTrip.bottom() + gap, width, plots * 0.32);
  geometry.timeLabelWidth = metrics.horizontalAdvance(QStringLiteral("00:00")) + line;
  geometry.dateTimeLabelWidth = metrics.horizontalAdvance(QStringLiteral("00/00 00:00")) + line;
  return geometry;
}

int plotColumnCount(const QRectF& area, const QFontMetricsF& metrics) {
  return chartGeometry(area, metrics).columnCount();
}

ChartScales chartScales(const ChartContent& content, TimeRange range, int columnCount) {
  double largestRoundTrip = 0;
  double largestLoss = 0;
  bool anything = false;
  if (int(content.columns.size()) == columnCount) {
    for (const MinuteColumn& column : content.columns) {
      largestRoundTrip = std::max(largestRoundTrip, column.roundTripP95Ms.value_or(0));
      largestLoss = std::max(largestLoss, column.worstLossPercent);
      anything = anything || column.minutes > 0;
    }
  } else {
    // A column keeps the highest 95th percentile and the worst loss of the minutes it overlaps,
    // and the columns cover the range: the minutes that overlap the range give the same.
    auto it = std::partition_point(content.minutes.begin(), content.minutes.end(),
                                   [&](const evidence::CompactMinute& minute) {
                                     return minute.minuteStart() + kMinuteMs <= range.from;
                                   });
    for (; it != content.minutes.end() && it->minuteStart() < range.to; ++it) {
      anything = true;
      largestRoundTrip = std::max(largestRoundTrip, it->roundTripP95Ms().value_or(0));
      if (it->echoesSent > 0)
        largestLoss = std::max(largestLoss, 100.0 * it->echoesLost / double(it->echoesSent));
    }
  }
  ChartScales scales;
  scales.seconds = showsSeconds(content, range);
  if (scales.seconds) {
    for (auto it = secondsFrom(*content.seconds, range.from);
         it != content.seconds->end() && it->sentAt < range.to; ++it) {
      if (it->answered) largestRoundTrip = std::max(largestRoundTrip, double(it->roundTripMs));
    }
  }
  const ValueScale roundTrip = scaleFor(largestRoundTrip * 1.05, 0.1);
  const ValueScale loss = scaleFor(largestLoss, 1.0);
  scales.roundTripStep = roundTrip.step;
  scales.roundTripTop = roundTrip.top;
  scales.lossStep = loss.step;
  scales.lossTop = loss.top;
  scales.anything = anything || scales.seconds;
  return scales;
}

void drawHistoryChart(QPainter& painter, const QRectF& area, const ChartContent& content,
                      TimeRange range, const QRectF& exposed) {
  const ChartGeometry geometry = chartGeometry(area, QFontMetricsF(painter.font()));
  drawHistoryChart(painter, area, geometry, chartScales(content, range, geometry.columnCount()),
                   content, range, exposed);
}

void drawHistoryChart(QPainter& painter, const QRectF& area, const ChartGeometry& geometry,
                      const ChartScales& scales, const ChartContent& content, TimeRange range,
                      const QRectF& exposed) {
  const QRectF shown = exposed.isEmpty() ? area : exposed.intersected(area);
  painter.save();
  painter.fillRect(shown, Qt::white);
  const QFontMetricsF metrics(painter.font());
  const int columnCount = geometry.columnCount();
  const bool reducedAlready = int(content.columns.size()) == columnCount;
  // The columns under what is exposed, and three either side (the median's line joins each
  // column to the one before).
  const double columnWidth = geometry.roundTrip.width() / double(columnCount);
  const int firstColumn =
      std::clamp(int(std::floor((shown.left() - geometry.roundTrip.left()) / columnWidth)) - 3, 0,
                 columnCount);
  const int endColumn =
      std::clamp(int(std::ceil((shown.right() - geometry.roundTrip.left()) / columnWidth)) + 3,
                 firstColumn, columnCount);
  QImage strip;
  ShownColumns columns;
  columns.count = std::size_t(columnCount);
  columns.strip = &strip;
  if (content.now > range.from && content.now < range.to)
    columns.presentX = geometry.timeAxis(range).x(content.now);
  std::vector<ColumnRun> runs;
  if (reducedAlready) {
    for (int column = firstColumn; column < endColumn; ++column) {
      if (content.columns[std::size_t(column)].minutes > 0)
        runs.push_back({column, column + 1, content.columns[std::size_t(column)]});
    }
  } else {
    // Only the minutes that reach those columns: the others are left empty, and not drawn.
    const TimeRange near = exposedTimes(geometry.timeAxis(range), shown, 6, kMinuteMs);
    const auto first = std::partition_point(
        content.minutes.begin(), content.minutes.end(),
        [&](const evidence::CompactMinute& minute) { return minute.minuteStart() < near.from; });
    const auto last = std::partition_point(
        first, content.minutes.end(),
        [&](const evidence::CompactMinute& minute) { return minute.minuteStart() < near.to; });
    evidence::MinuteColumns reduction(range.from, range.to, columnCount);
    reduction.keepOnly(firstColumn, endColumn);
    for (auto minute = first; minute != last; ++minute) reduction.add(*minute);
    runs = reduction.runs(firstColumn, endColumn);
  }
  columns.runs = runs;

  // The spans last, translucent over the measures, so that an outage reads as one band from
  // the top of the round trip to the foot of the lookups with its minute's figures through it.
  drawTickRow(
      painter, geometry.gateway, QStringLiteral("Box"), kGatewayLossColour, columns,
      [](const MinuteColumn& column) { return column.gatewayLost; }, shown, metrics);
  drawTickRow(
      painter, geometry.lookups, QStringLiteral("DNS"), kLookupFailureColour, columns,
      [](const MinuteColumn& column) { return column.lookupFailures; }, shown, metrics);
  drawRoundTrips(painter, geometry, content, range, columns, scales, shown, metrics);
  drawLoss(painter, geometry, content, range, columns, scales, shown, metrics);
  drawOutages(painter, geometry, content, range, shown, metrics);
  drawTimeAxis(painter, geometry, range, shown, metrics);
  if (geometry.legend.intersects(shown)) drawLegend(painter, geometry.legend);

  if (!scales.anything) {
    painter.setPen(Qt::black);
    painter.drawText(geometry.roundTrip, Qt::AlignCenter,
                     QStringLiteral("Aucune mesure sur cette période."));
  }
  painter.restore();
}

}  // namespace kvz::history
