#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace kvz::platform {

// Desktop notifications: the small messages the desktop shows for a few seconds in a corner.
class DesktopNotifications {
 public:
  // Names one shown notification, so a later one can take its place; 0 names none.
  using Handle = std::uint64_t;

  virtual ~DesktopNotifications() = default;
  // Shows a notification, in place of the one named by `replacing` if it is still on screen
  // (a new one otherwise). Never blocks and never throws; where the desktop has no
  // notification service nothing is shown and nothing is said.
  virtual Handle show(const QString& summary, const QString& body, Handle replacing = 0) = 0;
};

// The freedesktop notification service (org.freedesktop.Notifications on the session bus).
// Made after the application object and destroyed before it, as its D-Bus answers arrive
// through the event loop.
std::unique_ptr<DesktopNotifications> makeFreedesktopNotifications();

}  // namespace kvz::platform
