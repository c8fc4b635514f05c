#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace kvz::ui {

// A notification-area icon that paints a short text on a coloured 16 x 16 square and opens a
// popup menu when clicked.
//
// Where the desktop's tray only appears after the program has started (or restarts), Qt embeds
// the icon as soon as the tray announces itself, so the icon is shown from creation on.
class TTextTrayIcon : public QSystemTrayIcon {
  Q_OBJECT

 public:
  explicit TTextTrayIcon(QObject* owner);

  // The background. An assignment renders the image again and hands it to the tray when the
  // image would differ from the one the tray holds (any of colour, text, frame or the
  // window-text colour changed).
  QColor Color() const { return color_; }
  void setColor(const QColor& color);

  QString Text() const { return text_; }
  void setText(const QString& text);

  // The 1-pixel frame on the outermost pixels, drawn over the text.
  bool Border = true;
  QColor BorderColor = Qt::black;
  // Whether the left button opens the menu too (the right one always does).
  bool LeftPopup = true;
  // The menu opened at the mouse position.
  QPointer<QMenu> PopupMenu;

  // The image last handed to the tray.
  const QImage& image() const { return image_; }

  // The icon's image: an opaque square of the colour, the text in bold 8-pixel Arial in the
  // window-text colour at x = (15 - text width) / 2 and y = (15 - text height) / 2 (truncated),
  // then the frame when asked for.
  static QImage render(const QColor& color, const QString& text, bool border,
                       const QColor& borderColor, const QColor& textColor);
  static constexpr int kSize = 16;

 signals:
  // The menu has been opened at this position (global coordinates).
  void popupOpened(const QPoint& position);

 private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void refresh();

  QColor color_ = Qt::cyan;
  QString text_ = QStringLiteral("KVZ");
  QImage image_;
  // What image_ was rendered from.
  struct RenderInputs {
    QColor color;
    QString text;
    bool border = false;
    QColor borderColor;
    QColor textColor;
    bool operator==(const RenderInputs&) const = default;
  };
  RenderInputs rendered_;
};

}  // namespace kvz::ui
