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

namespace kvz::ui {
namespace {

QFont trayFont() {
  // fontconfig gives a metric-compatible face (Liberation Sans) for Arial.
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPixelSize(8);  // the character height, without internal leading
  // 16 pixels are too few for smoothing: hard-edged glyphs stay readable in both colours.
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
                             const QColor& borderColor, const QColor& textColor) {
  QImage image(kSize, kSize, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  const QFont font = trayFont();
  painter.setFont(font);
  painter.setPen(textColor);
  const QFontMetrics metrics(font);
  const int x = (15 - metrics.horizontalAdvance(text)) / 2;
  const int y = (15 - metrics.height()) / 2;
  // (x, y) is the top of the text's cell; Qt draws from the baseline.
  painter.drawText(x, y + metrics.ascent(), text);
  if (border) {
    painter.setPen(borderColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, kSize - 1, kSize - 1);
  }
  return image;
}

void TTextTrayIcon::refresh() {
  const RenderInputs inputs{color_, text_, Border, BorderColor,
                            QApplication::palette().color(QPalette::Active, QPalette::WindowText)};
  // The monitor assigns the colour at every outcome, and every icon handed over makes the tray
  // repaint it: the same image is not made and handed over again.
  if (!image_.isNull() && inputs == rendered_) return;
  rendered_ = inputs;
  image_ = render(inputs.color, inputs.text, inputs.border, inputs.borderColor, inputs.textColor);
  setIcon(QIcon(QPixmap::fromImage(image_)));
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
