#pragma once

#include <QString>

namespace kvz::ui {

// A target as typed: every leading and trailing character of code below 33 (blanks, tabs,
// line breaks and other control characters) removed; inner ones are kept.
QString trimmedTarget(const QString& typed);

}  // namespace kvz::ui
