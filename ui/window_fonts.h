#pragma once

#include <QFont>

namespace kvz::ui {

// An installed sans face whose line height (ascent plus descent) is at most the given number
// of pixels, as large as fits.
QFont sansFontOfHeight(int pixels);

}  // namespace kvz::ui
