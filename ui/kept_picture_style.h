#pragma once

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QProxyStyle>
#include <functional>

namespace kvz::ui {

// The application's style, with the pictures of the controls that are repainted every second
// drawn once: the activity bar and the status box's panel.
//
// The activity bar steps every second through six positions, and the status box is repainted
// with each outcome. The style draws both with antialiased rounded outlines and gradients:
// about a million instructions for the 448-pixel bar, a third of that for the box's panel.
// Each picture is kept and copied at the next use, so the controls look exactly as the style
// draws them and cost a copy of their pixels.
class KeptPictureStyle : public QProxyStyle {
 public:
  KeptPictureStyle() = default;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  // How many pictures were drawn by the style rather than copied.
  int picturesDrawn() const { return picturesDrawn_; }

 private:
  // Copies the kept picture of option's rectangle, drawing it first with draw() if there is
  // none under key; false (nothing drawn) when no picture can be exactly what draw() paints in
  // place.
  bool drawKept(const QByteArray& key, const QStyleOption& option, QPainter* painter,
                const QWidget* widget,
                const std::function<void(const QStyleOption&, QPainter*)>& draw) const;

  // By everything of the option and the painter that changes the picture.
  mutable QHash<QByteArray, QPixmap> pictures_;
  mutable int picturesDrawn_ = 0;
};

}  // namespace kvz::ui
