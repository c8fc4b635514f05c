#pragma once

#include <QProxyStyle>

namespace kvz::ui {

// The tray menu's look: a check item shows its mark while it is checked and nothing at all
// while it is not, where desktop styles draw an empty check box. The column for the mark stays,
// so the captions line up either way.
class CheckMarkOnlyStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
};

}  // namespace kvz::ui
