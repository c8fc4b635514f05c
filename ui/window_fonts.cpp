#include "ui/window_fonts.h"

#include <QStringList>

namespace kvz::ui {

QFont sansFontOfCharacterHeight(int pixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  // Where Liberation is missing, fontconfig's substitutes are tried in this order.
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("sans-serif")});
  // Qt's pixel size is the em: ascent plus descent without the internal leading.
  font.setPixelSize(pixels);
  // The design's face (a narrow bitmap sans) sets about 7 % less wide than these at the same
  // height, and its labels are sized to it: condensed to that width, every caption keeps its
  // place without running into the counter beside it.
  font.setStretch(kDesignWidthPercent);
  return font;
}

}  // namespace kvz::ui
