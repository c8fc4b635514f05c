#include "ui/kept_picture_style.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStyleOptionProgressBar>
#include <QWidget>

namespace kvz::ui {
namespace {

// A handful of bar positions, times the states a window passes through (active, inactive,
// disabled, focused) and the odd palette change: more pictures than this mean something keeps
// changing, and they are all dropped.
constexpr qsizetype kMostPictures = 64;

// A picture's key: the values it depends on, side by side as raw bytes (a key is made at
// every paint, so nothing is formatted).
class PictureKey {
 public:
  PictureKey& operator<<(qint64 value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  PictureKey& operator<<(double value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  PictureKey& operator<<(const QString& text) {
    *this << qint64(text.size());
    bytes_.append(reinterpret_cast<const char*>(text.constData()), text.size() * 2);
    return *this;
  }
  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

// What every picture depends on: its kind, size, the device's pixel ratio, the widget's state,
// palette, direction and font.
PictureKey commonKey(qint64 kind, const QStyleOption& option, const QPainter& painter) {
  PictureKey key;
  key << kind << qint64(option.rect.width()) << qint64(option.rect.height())
      << painter.device()->devicePixelRatioF() << qint64(option.state)
      << qint64(option.palette.cacheKey()) << qint64(option.direction) << painter.font().key();
  return key;
}

}  // namespace

void KeptPictureStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  // A bar without a range moves by itself (the style animates it): drawn as it comes.
  if (element == CE_ProgressBar && bar != nullptr && bar->minimum != bar->maximum) {
    PictureKey key = commonKey(CE_ProgressBar, *bar, *painter);
    key << qint64(bar->minimum) << qint64(bar->maximum) << qint64(bar->progress)
        << qint64(bar->textVisible) << bar->text << qint64(bar->textAlignment)
        << qint64(bar->invertedAppearance) << qint64(bar->bottomToTop);
    const bool kept = drawKept(key.bytes(), *bar, painter, widget,
                               [&](const QStyleOption& same, QPainter* picturePainter) {
                                 QProxyStyle::drawControl(element, &same, picturePainter, widget);
                               });
    if (kept) return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void KeptPictureStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  if (element == PE_PanelLineEdit && frame != nullptr) {
    // Negative: apart from the controls' kinds.
    PictureKey key = commonKey(-1 - qint64(PE_PanelLineEdit), *frame, *painter);
    key << qint64(frame->lineWidth) << qint64(frame->midLineWidth) << qint64(frame->frameShape)
        << qint64(frame->features);
    const bool kept = drawKept(key.bytes(), *frame, painter, widget,
                               [&](const QStyleOption& same, QPainter* picturePainter) {
                                 QProxyStyle::drawPrimitive(element, &same, picturePainter, widget);
                               });
    if (kept) return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool KeptPictureStyle::drawKept(
    const QByteArray& key, const QStyleOption& option, QPainter* painter, const QWidget* widget,
    const std::function<void(const QStyleOption&, QPainter*)>& draw) const {
  // The picture is drawn over the window's background colour, so that its antialiased edges
  // blend exactly as they do when drawn in place: only for a control that sits directly on a
  // window with a plain background, and is painted without a transformation.
  const QWidget* window = widget != nullptr ? widget->parentWidget() : nullptr;
  if (painter->device() == nullptr || window == nullptr || !window->isWindow() ||
      window->palette().brush(window->backgroundRole()).style() != Qt::SolidPattern ||
      painter->transform().type() > QTransform::TxTranslate)
    return false;
  const QColor background = window->palette().color(window->backgroundRole());
  const QByteArray fullKey = (PictureKey() << qint64(background.rgba())).bytes() + key;
  auto found = pictures_.constFind(fullKey);
  if (found == pictures_.constEnd()) {
    if (pictures_.size() >= kMostPictures) pictures_.clear();
    const qreal pixelRatio = painter->device()->devicePixelRatioF();
    QPixmap picture(option.rect.size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(background);
    {
      QPainter picturePainter(&picture);
      // As the widget's painter starts: its pen, brush and font; the control's rectangle
      // lands on the picture's origin (a whole-pixel shift draws the same pixels).
      picturePainter.setPen(painter->pen());
      picturePainter.setBrush(painter->brush());
      picturePainter.setFont(painter->font());
      picturePainter.translate(-option.rect.topLeft());
      draw(option, &picturePainter);
    }
    ++picturesDrawn_;
    found = pictures_.insert(fullKey, picture);
  }
  painter->drawPixmap(option.rect.topLeft(), *found);
  return true;
}

}  // namespace kvz::ui
