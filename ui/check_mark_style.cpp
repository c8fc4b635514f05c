/*
 * Draws a checkable but unchecked menu item as one that cannot be checked, and hands everything
 * else on unaltered.
 */
#include "ui/check_mark_style.h"

#include <QStyleOptionMenuItem>

namespace kvz::ui {

void CheckMarkOnlyStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element == CE_MenuItem && item != nullptr &&
      item->checkType != QStyleOptionMenuItem::NotCheckable && !item->checked) {
    // The option is const and still the caller's, so the change goes into a copy.
    QStyleOptionMenuItem unmarked(*item);
    unmarked.checkType = QStyleOptionMenuItem::NotCheckable;
    QProxyStyle::drawControl(element, &unmarked, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

}  // namespace kvz::ui
