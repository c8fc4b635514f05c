#pragma once

#include <QString>
#include <string>

namespace kvz::report {

// The report's texts are UTF-8 std::strings (report_facts); Qt draws QStrings.
inline QString toQString(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace kvz::report
