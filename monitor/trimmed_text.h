#pragma once

#include <QString>

namespace kvz::monitor {

// The text with every leading and trailing character of code below 33 (blanks, tabs, line
// breaks and other control characters) removed; inner ones are kept. Targets typed by the
// user and the dates the daily count is keyed on are compared in this form.
QString withoutOuterControls(const QString& text);

}  // namespace kvz::monitor
