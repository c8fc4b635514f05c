#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace kvz::ui {

// A notification-area icon that paints a short text on a coloured square and opens a popup menu
// when clicked. The square is drawn anew at every size a tray may ask for (16 pixels on most
// trays, 22 to 48 on others, twice as many on 2x screens), so the text stays sharp.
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

  // The text, framed by a 1-pixel black border on the outermost pixels drawn over it; the left
  // button opens the menu as the right one does. The program never changes these.
  QString Text() const { return kText; }
  static inline const QString kText = QStringLiteral("KVZ");
  static constexpr QColor kBorderColor{0, 0, 0};

  // The menu opened at the mouse position by either button.
  QPointer<QMenu> PopupMenu;

  // The 16 x 16 image last handed to the tray (the icon holds every size).
  const QImage& image() const { return image_; }

  // The icon's image of side `size`: an opaque square of the colour, the text in bold Arial of
  // character height size / 2 in the window-text colour at x = (size - 1 - text width) / 2 and
  // y = (size - 1 - text height) / 2 (truncated), then, when asked for, the frame on the
  // outermost max(1, size / 16) pixels. At 16 pixels: 8-pixel text placed from 15, 1-pixel frame.
  static QImage render(const QColor& color, const QString& text, bool border,
                       const QColor& borderColor, const QColor& textColor, int size = kSize);
  // An icon that draws the image anew at whatever size it is asked for, square, centred in a
  // rectangle that is not: trays ask for 16 (most), 22 and 24 (GNOME and KDE panels), 32 and 48
  // (large panels), each doubled on 2x screens, and XEmbed trays any height their panel has.
  // A set of fixed images would be scaled, and blurred, at every other size.
  static QIcon renderIcon(const QColor& color, const QString& text, bool border,
                          const QColor& borderColor, const QColor& textColor);
  static constexpr int kSize = 16;
  // The sizes the icon names as its own (what desktops list and cache).
  static constexpr int kSizes[] = {16, 22, 24, 32, 44, 48, 64, 96};

 signals:
  // The menu has been opened at this position (global coordinates).
  void popupOpened(const QPoint& position);

 private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void refresh();

  QColor color_ = Qt::cyan;
  QImage image_;
  // What image_ was rendered from.
  struct RenderInputs {
    QColor color;
    QColor textColor;
    bool operator==(const RenderInputs&) const = default;
  };
  RenderInputs rendered_;
};

}  // namespace kvz::ui
