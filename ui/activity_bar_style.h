#pragma once

#include <QHash>
#include <QPixmap>
#include <QProxyStyle>

namespace kvz::ui {

// The application's style for the activity bar, with each picture of the bar drawn once.
//
// The bar steps every second through six positions, and the style draws it with antialiased
// rounded outlines and gradients: about a million instructions a step for a 448-pixel bar. The
// picture of each position is kept and copied at the next visit, so the bar looks exactly as
// the style draws it and costs a copy of 448 x 17 pixels a second.
class ActivityBarStyle : public QProxyStyle {
 public:
  ActivityBarStyle() = default;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

  // How many pictures were drawn by the style rather than copied.
  int picturesDrawn() const { return picturesDrawn_; }

 private:
  // By everything of the bar's option and the painter that changes the picture.
  mutable QHash<QString, QPixmap> pictures_;
  mutable int picturesDrawn_ = 0;
};

}  // namespace kvz::ui
