#pragma once

#include <QFont>

namespace kvz::ui {

// An installed sans face whose character height (the em, the line height less its internal
// leading) is the given number of pixels. The window's design gives its font heights that way:
// an 11-pixel font sits in the 13-pixel labels with its leading, as the tray icon's 8-pixel
// text does in its square.
// Condensed horizontally to the design face's widths (see kDesignWidthPercent).
QFont sansFontOfCharacterHeight(int pixels);

// How wide the design's face sets text, in percent of the installed sans faces' width at the
// same character height.
inline constexpr int kDesignWidthPercent = 93;

}  // namespace kvz::ui
