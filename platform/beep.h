#pragma once

namespace kvz::platform {

// The desktop's standard alert sound.
class Beeper {
 public:
  virtual ~Beeper() = default;
  // Starts the alert without waiting for it to finish. False when the desktop's sound service
  // could not play it (no sound server, no theme sound), so the caller can fall back to the
  // display's bell.
  virtual bool beep() = 0;
};

// The freedesktop sound theme's "bell" event through libcanberra.
Beeper& systemBeeper();

}  // namespace kvz::platform
