#pragma once

#include <string>

namespace kvz::platform {

// Hands a file to the user's text editor and a web address to the user's browser.
// Failures to start either are ignored: the user simply sees nothing open.
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // path is passed as it is, so a bare name is relative to the working directory.
  virtual void openTextFile(const std::string& path) = 0;
  virtual void openWebPage(const std::string& url) = 0;
};

// The freedesktop way: xdg-open with the path or address as its single argument. The argument
// goes straight to the program (no shell), so no text of it is ever interpreted.
DesktopOpener& systemDesktopOpener();

}  // namespace kvz::platform
