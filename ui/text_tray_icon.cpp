#include "ui/text_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPair>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

#include "ui/status_notifier_item.h"

namespace kvz::ui {
namespace {

// The width of bold Arial's upright strokes (Liberation Sans Bold's: 0.146 em).
constexpr double kBoldStemEm = 0.146;

QFont trayFont(int pixelSize) {
  // fontconfig gives a metric-compatible face (Liberation Sans) for Arial.
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPixelSize(pixelSize);
  font.setStretch(TTextTrayIcon::kTextStretch);
  // 16 pixels are too few for smoothing, and the larger sizes follow the same rule: hard-edged
  // glyphs in exactly two colours stay readable on any tray background.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// The text's ink, opaque black on transparent, cropped to it: the letters one by one, each at
// its place in the word, or one clear column after the previous letter's ink where the glyphs
// of a small size would touch (a K whose arm meets the V reads as neither).
QImage textInk(const QString& text, int pixelSize) {
  const QFont font = trayFont(pixelSize);
  const QFontMetrics metrics(font);
  // Each letter is drawn alone on a scratch image wide and high enough for any glyph of the
  // size, its pen at `origin` and its baseline at the same height for every letter; the word
  // image puts the word's pen at the same `origin`.
  const int origin = pixelSize + 2;
  const QSize scratchSize(3 * pixelSize + 4, 2 * pixelSize + 4);
  const int baseline = 2 + metrics.ascent();
  // (Truncated: a pixel more than the face's weight would make small letters blobs.)
  const int widening =
      static_cast<int>(pixelSize * kBoldStemEm * (100 - TTextTrayIcon::kTextStretch) / 100.0);
  QImage word(scratchSize.width() * std::max<qsizetype>(1, text.size()), scratchSize.height(),
              QImage::Format_ARGB32);
  word.fill(Qt::transparent);
  QRect wordInk;
  int pen = 0;           // the natural pen position in the word
  int previousEnd = -1;  // one past the previous letter's last ink column in `word`
  for (const QChar letter : text) {
    QImage scratch(scratchSize, QImage::Format_ARGB32);
    scratch.fill(Qt::transparent);
    {
      QPainter painter(&scratch);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(origin, baseline, QString(letter));
      // Narrowing thins the upright strokes (not the horizontal ones): drawn again `widening`
      // pixels to the right, they get back the bold face's weight.
      const QImage glyph = scratch.copy();
      for (int shift = 1; shift <= widening; ++shift) painter.drawImage(shift, 0, glyph);
    }
    QRect ink;
    for (int y = 0; y < scratch.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
      for (int x = 0; x < scratch.width(); ++x)
        if (qAlpha(line[x]) != 0) ink |= QRect(x, y, 1, 1);
    }
    if (!ink.isEmpty()) {
      const int x = std::max(pen + ink.left(), previousEnd + 1);
      QPainter painter(&word);
      painter.drawImage(QPoint(x, ink.top()), scratch, ink);
      wordInk |= QRect(x, ink.top(), ink.width(), ink.height());
      previousEnd = x + ink.width();
    }
    pen += metrics.horizontalAdvance(letter);
  }
  return word.copy(wordInk);
}

// The largest text whose ink fits a square of side `room`, from a cache: the program draws the
// same few sizes again at every change of colour. (The GUI thread's only.)
const QImage& fittedTextInk(const QString& text, int room) {
  static QHash<QPair<QString, int>, QImage> cache;
  const auto key = qMakePair(text, room);
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  const auto fits = [&](const QImage& ink) { return ink.width() <= room && ink.height() <= room; };
  // The ink grows with the pixel size; the narrowed word is wider than high, so no size above
  // twice the room fits.
  QImage best;
  int low = 0;              // fits (no text at all)
  int high = 2 * room + 2;  // does not fit
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    QImage ink = textInk(text, middle);
    if (fits(ink)) {
      low = middle;
      best = std::move(ink);
    } else {
      high = middle;
    }
  }
  return *cache.insert(key, best);
}

// Draws the icon's design at the size asked for, by TTextTrayIcon::render.
class DrawnIconEngine final : public QIconEngine {
 public:
  DrawnIconEngine(const QColor& color, const QString& text, bool border, const QColor& borderColor,
                  const QColor& textColor)
      : color_(color),
        text_(text),
        border_(border),
        borderColor_(borderColor),
        textColor_(textColor) {}

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  // `size` is in device pixels already (Qt multiplies by the scale): on a 2x screen the design
  // is drawn with twice the pixels, not enlarged.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
    const int side = std::min(size.width(), size.height());
    if (side <= 0) return {};
    QPixmap pixmap = QPixmap::fromImage(
        TTextTrayIcon::render(color_, text_, border_, borderColor_, textColor_, side));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    const QSize side = actualSize(rect.size(), mode, state);
    const QRect square(rect.x() + (rect.width() - side.width()) / 2,
                       rect.y() + (rect.height() - side.height()) / 2, side.width(), side.height());
    painter->drawPixmap(square, scaledPixmap(side * scale, mode, state, scale));
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int size : TTextTrayIcon::kSizes) sizes.append(QSize(size, size));
    return sizes;
  }
  QIconEngine* clone() const override { return new DrawnIconEngine(*this); }
  QString key() const override { return QStringLiteral("kvz-drawn"); }

 private:
  QColor color_;
  QString text_;
  bool border_;
  QColor borderColor_;
  QColor textColor_;
};

}  // namespace

namespace {

TTextTrayIcon::Protocol chosenProtocol(TTextTrayIcon::Protocol asked) {
  if (asked != TTextTrayIcon::Protocol::Automatic) return asked;
  // Wayland has no XEmbed: there, a StatusNotifierItem waits for its tray if none runs yet.
  if (QGuiApplication::platformName() == QLatin1String("wayland") ||
      StatusNotifierItem::watcherPresent())
    return TTextTrayIcon::Protocol::StatusNotifierItem;
  return TTextTrayIcon::Protocol::XEmbed;
}

}  // namespace

TTextTrayIcon::TTextTrayIcon(QObject* owner, Protocol protocol)
    : QObject(owner), protocol_(chosenProtocol(protocol)) {
  if (protocol_ == Protocol::XEmbed) {
    systemTrayIcon_ = new QSystemTrayIcon(this);
    systemTrayIcon_->setToolTip(toolTip());
    connect(systemTrayIcon_, &QSystemTrayIcon::activated, this, &TTextTrayIcon::onActivated);
  }
  refresh();
}

TTextTrayIcon::~TTextTrayIcon() = default;

void TTextTrayIcon::show() {
  if (systemTrayIcon_ != nullptr) {
    systemTrayIcon_->show();
    return;
  }
  if (statusNotifierItem_ == nullptr) {
    statusNotifierItem_ = new StatusNotifierItem(PopupMenu.data(), this);
    statusNotifierItem_->setIcon(icon_);
    statusNotifierItem_->setToolTip(toolTip());
    connect(statusNotifierItem_, &StatusNotifierItem::menuRequested, this,
            &TTextTrayIcon::openMenu);
  }
  statusNotifierItem_->show();
}

void TTextTrayIcon::hide() {
  if (systemTrayIcon_ != nullptr) systemTrayIcon_->hide();
  if (statusNotifierItem_ != nullptr) statusNotifierItem_->hide();
}

bool TTextTrayIcon::isVisible() const {
  if (systemTrayIcon_ != nullptr) return systemTrayIcon_->isVisible();
  return statusNotifierItem_ != nullptr && statusNotifierItem_->isVisible();
}

void TTextTrayIcon::setColor(const QColor& color) {
  color_ = color;
  refresh();
}

QImage TTextTrayIcon::render(const QColor& color, const QString& text, bool border,
                             const QColor& borderColor, const QColor& textColor, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(color);
  const int frame = std::max(1, size / kSize);
  // The text keeps a band as wide as the frame clear inside it, with or without the frame.
  const int room = size - 4 * frame;
  if (room > 0) {
    const QImage& ink = fittedTextInk(text, room);
    const int left = (size - ink.width()) / 2;
    const int top = (size - ink.height()) / 2;
    const QRgb textPixel = textColor.rgb();
    for (int y = 0; y < ink.height(); ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
      auto* to = reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left;
      for (int x = 0; x < ink.width(); ++x)
        if (qAlpha(from[x]) != 0) to[x] = textPixel;
    }
  }
  if (border) {
    QPainter painter(&image);
    painter.fillRect(0, 0, size, frame, borderColor);
    painter.fillRect(0, size - frame, size, frame, borderColor);
    painter.fillRect(0, 0, frame, size, borderColor);
    painter.fillRect(size - frame, 0, frame, size, borderColor);
  }
  return image;
}

QIcon TTextTrayIcon::renderIcon(const QColor& color, const QString& text, bool border,
                                const QColor& borderColor, const QColor& textColor) {
  return QIcon(new DrawnIconEngine(color, text, border, borderColor, textColor));
}

void TTextTrayIcon::refresh() {
  const RenderInputs inputs{color_,
                            QApplication::palette().color(QPalette::Active, QPalette::WindowText)};
  // The monitor assigns the colour at every outcome, and every icon handed over makes the tray
  // repaint it: the same image is not made and handed over again.
  if (!image_.isNull() && inputs == rendered_) return;
  rendered_ = inputs;
  image_ = render(inputs.color, kText, true, kBorderColor, inputs.textColor);
  icon_ = renderIcon(inputs.color, kText, true, kBorderColor, inputs.textColor);
  if (systemTrayIcon_ != nullptr) systemTrayIcon_->setIcon(icon_);
  if (statusNotifierItem_ != nullptr) statusNotifierItem_->setIcon(icon_);
}

void TTextTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
  const bool opens = reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::Trigger;
  if (opens) openMenu(QCursor::pos());
}

void TTextTrayIcon::openMenu(const QPoint& position) {
  if (PopupMenu.isNull()) return;
  PopupMenu->popup(position);
  // Bring the menu's window forward so it gets the keyboard, as a tray menu should.
  PopupMenu->activateWindow();
  emit popupOpened(position);
}

}  // namespace kvz::ui
