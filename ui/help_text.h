#pragma once

#include <QString>

namespace kvz::ui {

// The text of the help box: lines ended by CR LF (with two bare LF after the blank line that
// follows the log file's example).
QString helpText();

}  // namespace kvz::ui
