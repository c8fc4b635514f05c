#include "ui/activity_bar_style.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QWidget>

namespace kvz::ui {
namespace {

// A handful of positions, times the states a window passes through (active, inactive,
// disabled) and the odd palette change: more pictures than this mean something keeps changing,
// and the oldest are dropped.
constexpr qsizetype kMostPictures = 64;

QString pictureKey(const QStyleOptionProgressBar& bar, const QPainter& painter) {
  return QStringLiteral("%1x%2@%3 s%4 p%5 d%6 r%7-%8 v%9 t%10 '%11' a%12 i%13 b%14 f%15")
      .arg(bar.rect.width())
      .arg(bar.rect.height())
      .arg(painter.device()->devicePixelRatioF())
      .arg(int(bar.state))
      .arg(bar.palette.cacheKey())
      .arg(int(bar.direction))
      .arg(bar.minimum)
      .arg(bar.maximum)
      .arg(bar.progress)
      .arg(int(bar.textVisible))
      .arg(bar.text)
      .arg(int(bar.textAlignment))
      .arg(int(bar.invertedAppearance))
      .arg(int(bar.bottomToTop))
      .arg(painter.font().key());
}

}  // namespace

void ActivityBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  // The picture is drawn over the window's background colour, so that its antialiased edges
  // blend exactly as they do when drawn in place: a bar that sits directly on a window with a
  // plain background. A bar without a range moves by itself (the style animates it). Anything
  // else is drawn as it comes.
  const QWidget* window = widget != nullptr ? widget->parentWidget() : nullptr;
  if (element != CE_ProgressBar || bar == nullptr || bar->minimum == bar->maximum ||
      painter->device() == nullptr || window == nullptr || !window->isWindow() ||
      window->palette().brush(window->backgroundRole()).style() != Qt::SolidPattern) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const QColor background = window->palette().color(window->backgroundRole());
  const qreal pixelRatio = painter->device()->devicePixelRatioF();
  const QString key = pictureKey(*bar, *painter) + background.name(QColor::HexArgb);
  auto found = pictures_.constFind(key);
  if (found == pictures_.constEnd()) {
    if (pictures_.size() >= kMostPictures) pictures_.clear();
    QPixmap picture(bar->rect.size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(background);
    QStyleOptionProgressBar atOrigin = *bar;
    atOrigin.rect.moveTo(0, 0);
    {
      QPainter picturePainter(&picture);
      // As the widget's painter starts: its pen, brush and font.
      picturePainter.setPen(painter->pen());
      picturePainter.setBrush(painter->brush());
      picturePainter.setFont(painter->font());
      QProxyStyle::drawControl(element, &atOrigin, &picturePainter, widget);
    }
    ++picturesDrawn_;
    found = pictures_.insert(key, picture);
  }
  painter->drawPixmap(bar->rect.topLeft(), *found);
}

}  // namespace kvz::ui
