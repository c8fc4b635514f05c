#include "ui/window_fonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace kvz::ui {

QFont sansFontOfHeight(int pixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  // Where Liberation is missing, fontconfig's substitutes are tried in this order.
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("sans-serif")});
  for (int size = pixels; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= pixels) return font;
  }
  return font;
}

}  // namespace kvz::ui
