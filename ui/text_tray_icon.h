#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

namespace kvz::ui {

class StatusNotifierItem;

// A notification-area icon that paints a short text on a coloured square and opens a popup menu
// when clicked. The square is drawn anew at every size a tray may ask for (16 pixels on most
// trays, 22 to 48 on others, twice as many on 2x screens), so the text stays sharp.
//
// It speaks the protocol of the desktop's tray. A StatusNotifierItem tray (KDE Plasma, GNOME's
// AppIndicator extension, waybar, and every tray of a Wayland session, where XEmbed does not
// exist) is given an item of its own that offers the menu over D-Bus, so the tray draws it
// natively, for the left button as for the right one. Otherwise the icon is an XEmbed icon
// (Qt's), and the menu opens as a window of the program's at the mouse position; where that
// tray only appears after the program has started (or restarts), Qt embeds the icon as soon as
// the tray announces itself, so the icon is shown from creation on.
class TTextTrayIcon : public QObject {
  Q_OBJECT

 public:
  enum class Protocol {
    // A StatusNotifierItem when the session bus has a watcher or the session is Wayland's, XEmbed
    // otherwise; chosen once, at creation, as Qt chooses for its own icons.
    Automatic,
    XEmbed,
    StatusNotifierItem,
  };
  explicit TTextTrayIcon(QObject* owner, Protocol protocol = Protocol::Automatic);
  ~TTextTrayIcon() override;

  // Shown from show() until hide() or the end of the program. The menu offered is PopupMenu's
  // at the time of show(), with whatever items it holds then or later.
  void show();
  void hide();
  bool isVisible() const;
  QString toolTip() const { return QStringLiteral("KVZ"); }
  QIcon icon() const { return icon_; }
  Protocol protocol() const { return protocol_; }
  // The XEmbed icon, or the StatusNotifierItem: the other one is null.
  QSystemTrayIcon* systemTrayIcon() const { return systemTrayIcon_; }
  StatusNotifierItem* statusNotifierItem() const { return statusNotifierItem_; }

  // The background. An assignment renders the image again and hands it to the tray when the
  // image would differ from the one the tray holds (any of colour, text, frame or the
  // window-text colour changed).
  QColor Color() const { return color_; }
  void setColor(const QColor& color);

  // The text, inside a black border on the outermost pixels; the left button opens the menu as
  // the right one does. The program never changes these.
  QString Text() const { return kText; }
  static inline const QString kText = QStringLiteral("KVZ");
  static constexpr QColor kBorderColor{0, 0, 0};

  // The menu opened at the mouse position by either button.
  QPointer<QMenu> PopupMenu;

  // The 16 x 16 image last handed to the tray (the icon holds every size).
  const QImage& image() const { return image_; }

  // The icon's image of side `size`: an opaque square of the colour; the frame on the outermost
  // f = max(1, size / 16) pixels when asked for; and the text, in bold Arial narrowed to
  // kTextStretch % of its width (its upright strokes widened back to the bold face's weight, to
  // the pixel below), in the window-text colour, as large as fits inside the frame with a clear
  // band of f pixels around it, centred (truncated) on its ink. The letters keep their places
  // in the word, or one clear column between them where a small size would make them touch.
  // At 16 pixels: a 1-pixel frame, 1 clear pixel, letters 5 pixels high; at 256, a 16-pixel
  // frame and text 88 pixels high. The same drawing at every size, so the tray icon, the
  // installed icons and the scalable one agree.
  static QImage render(const QColor& color, const QString& text, bool border,
                       const QColor& borderColor, const QColor& textColor, int size = kSize);
  // An icon that draws the image anew at whatever size it is asked for, square, centred in a
  // rectangle that is not: trays ask for 16 (most), 22 and 24 (GNOME and KDE panels), 32 and 48
  // (large panels), each doubled on 2x screens, and XEmbed trays any height their panel has.
  // A set of fixed images would be scaled, and blurred, at every other size.
  static QIcon renderIcon(const QColor& color, const QString& text, bool border,
                          const QColor& borderColor, const QColor& textColor);
  static constexpr int kSize = 16;
  // The text's width in percent of the font's: "KVZ" in bold Arial is twice as wide as its
  // character height, so at its natural width the text of a 16-pixel icon would be 3 pixels
  // high, too few for three letters; narrowed, it is 5, and its letters read at 16 pixels.
  static constexpr int kTextStretch = 75;
  // The sizes the icon names as its own (what desktops list and cache).
  static constexpr int kSizes[] = {16, 22, 24, 32, 44, 48, 64, 96};

 signals:
  // The menu has been opened at this position (global coordinates).
  void popupOpened(const QPoint& position);

 private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void openMenu(const QPoint& position);
  void refresh();

  Protocol protocol_;
  QSystemTrayIcon* systemTrayIcon_ = nullptr;
  StatusNotifierItem* statusNotifierItem_ = nullptr;
  QIcon icon_;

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
