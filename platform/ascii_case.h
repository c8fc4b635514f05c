#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace kvz::platform {

// Module and window class names are matched without regard to case, as the system's own
// loader and window manager match them; only ASCII letters fold.
inline std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace kvz::platform
