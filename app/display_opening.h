#pragma once

#include <string>

// The display the window is shown on: Wayland's when the session is Wayland's, X11's
// otherwise, and one French line rather than Qt's abort when there is none.
namespace kvz::app {

// Chooses Qt's platform unless QT_QPA_PLATFORM names one: Wayland when the session offers a
// Wayland display (then X11 through XWayland if Qt's Wayland platform is missing or fails), X11
// otherwise.
void chooseDisplayPlatform();

// Whether any display is named: WAYLAND_DISPLAY, DISPLAY, or a platform chosen by the user.
bool displayNamed();

// The line for standard error when no display can be opened.
std::string noDisplayLine();

// While it lives, Qt's messages are held, and Qt's fatal failure to open the display (which
// would abort with advice to reinstall) prints noDisplayLine() and exits with
// kNoDisplayExitStatus. Made just before the application object, released just after it:
// the messages held then go to standard error as Qt would have written them.
class DisplayOpeningGuard {
 public:
  DisplayOpeningGuard();
  ~DisplayOpeningGuard();
  DisplayOpeningGuard(const DisplayOpeningGuard&) = delete;
  DisplayOpeningGuard& operator=(const DisplayOpeningGuard&) = delete;
  void release();

 private:
  bool active_ = true;
};

}  // namespace kvz::app
