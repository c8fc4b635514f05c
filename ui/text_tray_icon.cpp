#include "ui/text_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace kvz::ui {
namespace {

QFont trayFont(int size) {
  // fontconfig gives a metric-compatible face (Liberation Sans) for Arial.
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPixelSize(size / 2);  // the character height, without internal leading: 8 at 16
  // 16 pixels are too few for smoothing, and the larger sizes follow the same rule: hard-edged
  // glyphs in exactly two colours stay readable on any tray background.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

TTextTrayIcon::TTextTrayIcon(QObject* owner) : QSystemTrayIcon(owner) {
  setToolTip(QStringLiteral("KVZ"));
  connect(this, &QSystemTrayIcon::activated, this, &TTextTrayIcon::onActivated);
  refresh();
}

void TTextTrayIcon::setColor(const QColor& color) {
  color_ = color;
  refresh();
}

void TTextTrayIcon::setText(const QString& text) {
  text_ = text;
  refresh();
}

QImage TTextTrayIcon::render(const QColor& color, const QString& text, bool border,
                             const QColor& borderColor, const QColor& textColor, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  const QFont font = trayFont(size);
  painter.setFont(font);
  painter.setPen(textColor);
  const QFontMetrics metrics(font);
  const int x = (size - 1 - metrics.horizontalAdvance(text)) / 2;
  const int y = (size - 1 - metrics.height()) / 2;
  // (x, y) is the top of the text's cell; Qt draws from the baseline.
  painter.drawText(x, y + metrics.ascent(), text);
  if (border) {
    const int frame = std::max(1, size / kSize);
    painter.fillRect(0, 0, size, frame, borderColor);
    painter.fillRect(0, size - frame, size, frame, borderColor);
    painter.fillRect(0, 0, frame, size, borderColor);
    painter.fillRect(size - frame, 0, frame, size, borderColor);
  }
  return image;
}

QIcon TTextTrayIcon::renderIcon(const QColor& color, const QString& text, bool border,
                                const QColor& borderColor, const QColor& textColor) {
  QIcon icon;
  for (const int size : kSizes)
    icon.addPixmap(QPixmap::fromImage(render(color, text, border, borderColor, textColor, size)));
  return icon;
}

void TTextTrayIcon::refresh() {
  const QColor textColor = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
  image_ = render(color_, text_, Border, BorderColor, textColor);
  setIcon(renderIcon(color_, text_, Border, BorderColor, textColor));
}

void TTextTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
  const bool opens =
      reason == QSystemTrayIcon::Context || (reason == QSystemTrayIcon::Trigger && LeftPopup);
  if (!opens || PopupMenu.isNull()) return;
  const QPoint position = QCursor::pos();
  PopupMenu->popup(position);
  // Bring the menu's window forward so it gets the keyboard, as a tray menu should.
  PopupMenu->activateWindow();
  emit popupOpened(position);
}

}  // namespace kvz::ui
