/*
 * Runs the line's history window: buttons choose a range, a model supplies the content for it, and
 * a chart and a summary line show it. Changes of the live memory are queued to the window's
 * thread, where refresh decides between doing nothing, redrawing a stretch of the picture and
 * moving the frame on. That decision compares small marks of the content: one taken at each
 * refresh, one taken at each drawing. Whatever draws the whole picture must therefore record its
 * mark afterwards, or the next partial redraw is measured from the wrong picture.
 */
#include "ui/history_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

#include "history/history_picture.h"
#include "history/history_summary.h"
#include "ui/handler_guard.h"
#include "ui/history_chart_widget.h"
#include "ui/window_fonts.h"

namespace kvz::ui {

namespace {

constexpr history::UnixMs kMinuteMs = 60'000;
constexpr history::UnixMs kDayMs = 86'400'000;
constexpr int kFontHeight = 11;

struct RangeButton {
  HistoryRange range;
  const char* text;
  const char* accessibleName;
  history::UnixMs span;  // 0: everything
};

// The order must be that of HistoryRange: showRange uses the enum's value as an index here, and
// the same value is the button's id in the group.
const std::array<RangeButton, 6> kRangeButtons = {{
    {HistoryRange::TenMinutes, "10 &min", "Afficher les 10 dernières minutes", 10 * kMinuteMs},
    {HistoryRange::OneHour, "1 &h", "Afficher la dernière heure", 60 * kMinuteMs},
    {HistoryRange::OneDay, "&24 h", "Afficher les dernières 24 heures", kDayMs},
    {HistoryRange::SevenDays, "&7 jours", "Afficher les 7 derniers jours", 7 * kDayMs},
    {HistoryRange::ThirtyDays, "&30 jours", "Afficher les 30 derniers jours", 30 * kDayMs},
    {HistoryRange::Everything, "&Tout", "Afficher tout l'historique", 0},
}};

}  // namespace

// `live` is kept by reference and used again by the destructor, so it must outlive the window.
// build comes before showRange, which needs the chart and the buttons to exist.
HistoryWindow::HistoryWindow(std::filesystem::path database, history::LiveHistory& live,
                             evidence::WallClock wallClock, HistoryRange opening, QWidget* parent)
    : QWidget(parent, Qt::Window),
      liveHistory_(live),
      wallClock_(std::move(wallClock)),
      model_(std::move(database), live) {
  setWindowTitle(QStringLiteral("Historique de la ligne"));
  setAccessibleName(QStringLiteral("Historique de la ligne"));
  setFont(sansFontOfCharacterHeight(kFontHeight));
  build();
  // Each change of the memory (a probe, a minute, an outage) comes on the monitor's thread;
  // the changes of one second are shown together, once.
  liveHistory_.setChangeHandler([this] {
    if (refreshPending_) return;
    refreshPending_ = true;
    // Queued with the window as context, the call runs in the window's own thread, where widgets
    // may be touched.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
  });
  showRange(opening);
}

// The handler captures this window, so it is taken out before the members it uses are destroyed.
HistoryWindow::~HistoryWindow() {
  liveHistory_.setChangeHandler({});
}

void HistoryWindow::build() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  ranges_ = new QButtonGroup(this);
  for (const RangeButton& button : kRangeButtons) {
    auto* widget = new QPushButton(QString::fromUtf8(button.text), this);
    widget->setCheckable(true);
    widget->setAccessibleName(QString::fromUtf8(button.accessibleName));
    ranges_->addButton(widget, int(button.range));
    bar->addWidget(widget);
    // clicked, not toggled: the setChecked calls made in code do not come back here as a user's
    // choice, while a click on the range already checked shows it afresh.
    connect(widget, &QPushButton::clicked, this,
            [this, range = button.range] { showRange(range); });
  }
  bar->addSpacing(12);
  liveButton_ = new QPushButton(QStringLiteral("En &direct"), this);
  liveButton_->setCheckable(true);
  liveButton_->setAccessibleName(QStringLiteral("Suivre la ligne en direct"));
  connect(liveButton_, &QPushButton::clicked, this, [this](bool checked) { setLive(checked); });
  bar->addWidget(liveButton_);
  bar->addStretch();
  saveButton_ = new QPushButton(QStringLiteral("&Enregistrer l'image…"), this);
  saveButton_->setAccessibleName(QStringLiteral("Enregistrer l'image de la période affichée"));
  connect(saveButton_, &QPushButton::clicked, this, [this] { askSave(); });
  bar->addWidget(saveButton_);
  layout->addLayout(bar);

  summary_ = new QLabel(this);
  summary_->setAccessibleName(QStringLiteral("Résumé de la période affichée"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);

  // The chart keeps a reference to the model's content, not a copy: what the model loads or takes
  // in later is there for the next drawing.
  chart_ = new HistoryChartWidget(model_.content(), this);
  layout->addWidget(chart_, 1);
  connect(chart_, &HistoryChartWidget::rangeMoved, this,
          [this](history::TimeRange range, bool panned) { showMoved(range, panned); });
  connect(chart_, &HistoryChartWidget::liveAsked, this, [this] { setLive(true); });

  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  problem_->setAccessibleName(QStringLiteral("Données manquantes"));
  problem_->hide();
  layout->addWidget(problem_);

  setTabOrder(ranges_->buttons().first(), chart_);
}

QAbstractButton* HistoryWindow::rangeButton(HistoryRange range) const {
  return ranges_->button(int(range));
}

history::TimeRange HistoryWindow::range() const {
  return chart_->range();
}

// Goes live on the chosen range, whatever was shown before. The present is read once, so that
// loading, the live seconds and the frame all agree on it.
void HistoryWindow::showRange(HistoryRange choice) {
  const RangeButton& button = kRangeButtons[std::size_t(choice)];
  rangeButton(choice)->setChecked(true);
  const history::UnixMs end = now();
  history::UnixMs span = button.span;
  if (span == 0) {
    // Everything: what kvz.db holds is read first to know where it begins.
    model_.loadFrom(end - 30 * kDayMs);
    const auto earliest = model_.earliest();
    // A history of a few seconds, or one that begins after `end` and gives a negative difference,
    // is raised to the shortest span; with no history at all, a day is shown.
    const history::UnixMs past =
        earliest ? std::max(end - *earliest, history::kShortestSpanMs) : kDayMs;
    // With the room the live frame leaves after the present: the first moment stays in sight.
    span = history::liveSpanShowing(past);
  }
  model_.loadFrom(end - span);
  model_.takeLive(end);
  live_ = true;
  liveButton_->setChecked(true);
  chart_->setLive(true);
  chart_->setRange(history::liveFrame(end, span));
  drawnWhole();
  updateTexts();
  emit rangeChosen(choice);
}

// Going live keeps the present zoom: only the span of the chart's range is reused. Leaving live
// moves nothing; refresh goes on drawing changes but no longer follows the present.
void HistoryWindow::setLive(bool live) {
  live_ = live;
  liveButton_->setChecked(live);
  chart_->setLive(live);
  if (live) {
    const history::UnixMs end = now();
    model_.takeLive(end);
    chart_->setRange(history::liveFrame(end, chart_->range().span()));
    drawnWhole();
  }
  updateTexts();
}

void HistoryWindow::showMoved(history::TimeRange range, bool panned) {
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for
  // that moment. No button stays checked, since the range is no longer one of those offered.
  ranges_->setExclusive(false);
  if (QAbstractButton* checked = ranges_->checkedButton()) checked->setChecked(false);
  ranges_->setExclusive(true);
  // Only panning ends live; a zoom arrives with `panned` false and the window goes on following.
  if (panned && live_) {
    live_ = false;
    liveButton_->setChecked(false);
    chart_->setLive(false);
  }
  model_.loadFrom(range.from);
  drawnWhole();
  updateTexts();
}

// Takes the picture just drawn as the base of the next changeSince. Call it once the content and
// the range are both in place.
void HistoryWindow::drawnWhole() {
  drawnMark_ = markOf(model_.content());
  drawnAt_ = model_.content().now;
}

// Starts from the seconds since the last drawing and widens that stretch for each difference
// between the two marks. Drawn at 100'000 with the present now at 101'000, it starts as 98'000 to
// 102'000.
ChartChange HistoryWindow::changeSince(const ShownMark& now) const {
  constexpr history::UnixMs kMinute = evidence::CompactMinute::kMinuteMs;
  const history::ChartContent& content = model_.content();
  // The new seconds, and the line's join from the first of them to the one before.
  history::TimeRange changed{drawnAt_ - 2'000, content.now + 1'000};
  const auto widen = [&changed](history::UnixMs from, history::UnixMs to) {
    changed.from = std::min(changed.from, from);
    changed.to = std::max(changed.to, to);
  };
  // A minute is drawn over its whole width, the one in progress too.
  const auto minuteStart = [](std::int32_t number) { return history::UnixMs(number) * kMinute; };
  // Both the minute drawn last and the present last one are covered: going from minute 10 to 11
  // gives 600'000 to 720'000. If no minute was drawn before, its number is 0 and the stretch
  // reaches back to the epoch, hence over the whole past.
  if (now.lastMinute != drawnMark_.lastMinute ||
      now.lastMinuteRoundTrips != drawnMark_.lastMinuteRoundTrips ||
      now.lastMinuteLossShare != drawnMark_.lastMinuteLossShare ||
      now.lastMinuteGatewayLost != drawnMark_.lastMinuteGatewayLost ||
      now.lastMinuteLookupFailed != drawnMark_.lastMinuteLookupFailed) {
    widen(std::min(minuteStart(drawnMark_.lastMinute), minuteStart(now.lastMinute)),
          std::max(minuteStart(drawnMark_.lastMinute), minuteStart(now.lastMinute)) + kMinute);
  }
  if (now.previousMinuteEnd != drawnMark_.previousMinuteEnd) {
    widen(std::min(now.previousMinuteEnd, drawnMark_.previousMinuteEnd) - kMinute,
          std::max(now.previousMinuteEnd, drawnMark_.previousMinuteEnd));
  }
  bool outages = false;
  // The outage as it was drawn counts even if it has closed since: its old marks have to be drawn
  // over. The one going on now is added separately, as it may begin elsewhere.
  if (drawnMark_.outageGoingOn) {
    widen(drawnMark_.openOutageFrom, content.now);
    outages = true;
  }
  if (now.outageGoingOn) {
    widen(now.openOutageFrom, content.now);
    outages = true;
  }
  // Relies on closed outages being appended: with 3 drawn and 5 held, those at 3 and 4 are new.
  // The min keeps the loop empty if the list has become shorter.
  for (std::size_t i = std::min(drawnMark_.outages, content.outages.size());
       i < content.outages.size(); ++i) {
    const history::OutageSpan span = history::spanOf(content.outages[i]);
    widen(span.from, span.to);
    outages = true;
  }
  ChartChange change{changed, outages, std::nullopt};
  // Answered echoes in the minute going on change no row but those of their round trips and
  // of the minute's: a live second's usual news.
  const bool sameMinutes = now.lastMinute == drawnMark_.lastMinute &&
                           now.previousMinuteEnd == drawnMark_.previousMinuteEnd &&
                           now.lastMinuteLossShare == drawnMark_.lastMinuteLossShare &&
                           now.lastMinuteGatewayLost == drawnMark_.lastMinuteGatewayLost &&
                           now.lastMinuteLookupFailed == drawnMark_.lastMinuteLookupFailed;
  // A change in the last minute's round trips alone does not rule this out, because
  // roundTripsWithin also takes in their former values.
  if (!outages && sameMinutes) change.roundTripsOnly = roundTripsWithin(changed);
  return change;
}

// Finds the lowest and highest round trip, in ms, that the redrawn stretch can touch. None means
// the rows cannot be narrowed, and the caller then leaves the change open to every plot.
std::optional<std::array<double, 2>> HistoryWindow::roundTripsWithin(
    history::TimeRange stretch) const {
  const history::ChartContent& content = model_.content();
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  const auto take = [&](std::optional<double> roundTrip) {
    if (!roundTrip) return;
    low = std::min(low, *roundTrip);
    high = std::max(high, *roundTrip);
  };
  // The seconds drawn there, and the one before them, which the line joins.
  if (content.seconds) {
    const auto& seconds = *content.seconds;
    // A binary search, which needs the seconds sorted by sending time. For a stretch from 98'000
    // it starts at the first sample sent at 96'000 or later.
    auto it = std::partition_point(
        seconds.begin(), seconds.end(),
        [&](const history::SecondSample& sample) { return sample.sentAt < stretch.from - 2'000; });
    for (; it != seconds.end() && it->sentAt < stretch.to + 1'000; ++it) {
      if (!it->answered) return std::nullopt;  // drawn in the loss's plot
      take(it->roundTripMs);
    }
  }
  // The minutes drawn there, as they are, and the last one as it was drawn.
  constexpr history::UnixMs kMinute = evidence::CompactMinute::kMinuteMs;
  // Walks back from the newest minute and stops at the first that ends at or before the stretch,
  // so a long history costs nothing here; this needs the minutes in time order.
  for (auto minute = content.minutes.rbegin();
       minute != content.minutes.rend() && minute->minuteStart() + kMinute > stretch.from;
       ++minute) {
    if (minute->minuteStart() >= stretch.to) continue;
    take(minute->roundTripMinMs());
    take(minute->roundTripMaxMs());
  }
  constexpr std::uint32_t kNone = evidence::CompactMinute::kNoRoundTrip;
  // The former values count because their rows must be cleared of the old drawing. They are in
  // microseconds: 12'500 becomes 12.5 ms.
  for (const std::uint32_t drawn : drawnMark_.lastMinuteRoundTrips) {
    if (drawn != kNone) take(double(drawn) / 1000.0);
  }
  // Still infinity against minus infinity when nothing was taken; a single round trip gives two
  // equal bounds and passes.
  if (low > high) return std::nullopt;
  return std::array<double, 2>{low, high};
}

// Reduces the content to what the comparisons need. Loss counts serve showsMore, while the share
// and the yes-or-no values serve changeSince: a second gateway loss in a minute changes the count
// but not lastMinuteGatewayLost. Without minutes, the defaults stand.
HistoryWindow::ShownMark HistoryWindow::markOf(const history::ChartContent& content) {
  ShownMark mark;
  if (!content.minutes.empty()) {
    const evidence::CompactMinute& last = content.minutes.back();
    mark.lastMinute = last.minuteNumber;
    mark.lastMinuteLost = last.echoesLost;
    mark.lastMinuteSideLosses = last.gatewayLost + last.lookupFailures;
    mark.lastMinuteRoundTrips = {last.roundTripMinUs, last.roundTripMedianUs, last.roundTripP95Us,
                                 last.roundTripMaxUs};
    // Divided only when something was lost, so a minute without echoes never gives 0 / 0; 3 lost
    // of 60 give 0.05.
    if (last.echoesLost > 0)
      mark.lastMinuteLossShare = double(last.echoesLost) / double(last.echoesSent);
    mark.lastMinuteGatewayLost = last.gatewayLost > 0;
    mark.lastMinuteLookupFailed = last.lookupFailures > 0;
  }
  if (content.minutes.size() >= 2)
    mark.previousMinuteEnd = content.minutes[content.minutes.size() - 2].minuteStart() +
                             evidence::CompactMinute::kMinuteMs;
  mark.outages = content.outages.size();
  mark.outageGoingOn = content.openOutage.has_value();
  if (content.openOutage)
    mark.openOutageFrom = history::spanOfOpen(*content.openOutage, content.now).from;
  return mark;
}

bool HistoryWindow::showsMore(const ShownMark& now, const ShownMark& before) {
  if (now.outages != before.outages || now.outageGoingOn != before.outageGoingOn ||
      now.openOutageFrom != before.openOutageFrom)
    return true;
  // A new minute counts its losses from zero, so they are not compared with the former minute's:
  // going from 3 lost to a new minute with none brings nothing to show.
  if (now.lastMinute != before.lastMinute)
    return now.lastMinuteLost > 0 || now.lastMinuteSideLosses > 0;
  return now.lastMinuteLost != before.lastMinuteLost ||
         now.lastMinuteSideLosses != before.lastMinuteSideLosses;
}

void HistoryWindow::refresh() {
  // Lowered before the memory is read: if it were lowered afterwards, a change coming in between
  // would find it still up and queue no refresh.
  refreshPending_ = false;
  const history::UnixMs end = now();
  model_.takeLive(end);
  // A lost echo or an outage is drawn at once; answered echoes that move nothing by a pixel
  // wait for the second that does.
  const ShownMark mark = markOf(model_.content());
  // Over an hour drawn 900 pixels wide, a pixel lasts 4'000 ms, so quiet seconds are drawn about
  // every fourth time.
  const bool redraw =
      !shownAt_ || showsMore(mark, shownMark_) || end - *shownAt_ >= chart_->msPerPixel();
  // Moves on at every refresh, drawn or not, so showsMore sees only the latest news; drawnMark_
  // waits for a drawing, so changeSince covers all the seconds skipped.
  shownMark_ = mark;
  if (live_) {
    // The frame stays put while the present crosses it; at its end comes the next one.
    const history::TimeRange frame = history::followed(chart_->range(), end);
    // A new frame means another range, which showChanges does not handle: the chart moves on, the
    // base is taken anew and the partial redraw is skipped.
    if (frame != chart_->range()) {
      chart_->moveOn(frame);
      drawnWhole();
      shownAt_ = end;
      updateTexts();
      return;
    }
  }
  if (!redraw) return;
  // changeSince reads drawnMark_ and drawnAt_, so they may be replaced only after it.
  chart_->showChanges(changeSince(mark));
  drawnMark_ = mark;
  drawnAt_ = end;
  shownAt_ = end;
  updateTexts();
}

// Sums up the chart's present range, so call it after the range has been set.
void HistoryWindow::updateTexts() {
  // Figures first: most live seconds leave them as they were, and their text takes longer to
  // make than to compare.
  const history::RangeSummary summary = history::summarize(model_.content(), chart_->range());
  if (summary != summarized_) {
    summarized_ = summary;
    const QString text = history::summaryText(summary);
    // Different figures can still read the same once written out; the label and the accessible
    // description are then left alone.
    if (summary_->text() != text) {
      summary_->setText(text);
      chart_->setAccessibleDescription(text);
    }
  }
  if (!model_.problem().isEmpty()) {
    problem_->setText(model_.problem() +
                      QStringLiteral(" Seules les mesures de cette session, gardées en mémoire, "
                                     "sont affichées."));
    problem_->show();
  }
}

// The picture is made from the content and the visible range, not copied from the widget on
// screen.
bool HistoryWindow::saveTo(const QString& path) {
  QString error;
  if (history::saveHistoryPicture(path, model_.content(), chart_->range(), error)) return true;
  reportError(error);
  return false;
}

void HistoryWindow::askSave() {
  const QString suggested = QDir::current().filePath(
      QStringLiteral("historique-kvz-%1.png")
          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))));
  QString filter;
  QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Enregistrer l'image"), suggested,
      QStringLiteral("Image PNG (*.png);;Document PDF (*.pdf)"), &filter);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  // A name typed without an extension takes that of the chosen filter: "ligne" under the PDF
  // filter becomes "ligne.pdf". Any extension already typed is kept.
  if (QFileInfo(path).suffix().isEmpty()) {
    path +=
        filter.contains(QStringLiteral("pdf")) ? QStringLiteral(".pdf") : QStringLiteral(".png");
  }
  saveTo(path);
}

}  // namespace kvz::ui
