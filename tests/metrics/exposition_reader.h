#pragma once

#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace kvz::testing {

// The value of the first sample of the text exposition whose name is exactly `name` and whose
// label set contains `labelPart` (for example code="11001"); nothing when there is none.
inline std::optional<double> sampleValue(const std::string& exposition, const std::string& name,
                                         const std::string& labelPart = {}) {
  std::istringstream lines(exposition);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t brace = line.find('{');
    const std::size_t space = line.rfind(' ');
    if (brace == std::string::npos || space == std::string::npos) continue;
    if (line.compare(0, brace, name) != 0 || brace != name.size()) continue;
    if (!labelPart.empty() && line.find(labelPart) == std::string::npos) continue;
    // The format's numbers have a decimal point whatever the C locale says (strtod would
    // read "0.324" as 0 under fr_FR).
    std::istringstream number(line.substr(space + 1));
    number.imbue(std::locale::classic());
    double value = 0;
    number >> value;
    return value;
  }
  return std::nullopt;
}

}  // namespace kvz::testing
