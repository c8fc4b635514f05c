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

  // The background. Every assignment renders the image again and hands it to the tray, even
  // when the colour is unchanged.
  QColor Color() const { return color_; }
  void setColor(const QColor& color);

  // The text, framed by a 1-pixel black border on the outermost pixels drawn over it; the left
  // button opens the menu as the right one does. The program never changes these.
  QString Text() const { return kText; }
  static inline const QString kText = QStringLiteral("KVZ");
  static constexpr QColor kBorderColor{0, 0, 0};

  // The menu opened at the mouse position by either button.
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
  QImage image_;
};

}  // namespace kvz::ui
