#pragma once

#include <memory>
#include <string>

namespace kvz::platform {

// The desktop's standard alert sound.
class Beeper {
 public:
  virtual ~Beeper() = default;
  // Starts the alert without waiting for it to finish. False when the desktop's sound service
  // could not play it (no sound library, no sound server, no theme sound), so the caller can
  // fall back to the display's bell.
  virtual bool beep() = 0;
};

// The freedesktop sound theme's "bell" event through libcanberra.
Beeper& systemBeeper();

// The same, with the sound libraries loaded from the files named (a test names one that does
// not exist to see the beep fail).
std::unique_ptr<Beeper> soundThemeBeeper(std::string canberraLibrary, std::string alsaLibrary);

}  // namespace kvz::platform
