#include "platform/beep.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

namespace kvz::platform {
namespace {

// libasound reports every failed step of opening a device on standard error, eight lines for
// a machine without a sound card, at each beep (once a second during an outage, into the
// user's journal). The failure itself reaches us as libcanberra's return value, and the caller
// falls back to the display's bell: the library's own report is dropped.
void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

class CanberraBeeper final : public Beeper {
 public:
  ~CanberraBeeper() override {
    if (context_ != nullptr) ca_context_destroy(context_);
  }

  bool beep() override {
    // The context is made at the first beep, not at start: opening the sound backend can take
    // a moment and most runs never lose an echo.
    if (context_ == nullptr && !createContext()) return false;
    // ca_context_play queues the sound and returns at once; a failure here means the backend
    // refused it (no device, no sound named "bell" in the theme).
    return ca_context_play(context_, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                           "Echo lost", nullptr) == CA_SUCCESS;
  }

 private:
  bool createContext() {
    if (createFailed_) return false;
    // libcanberra's ALSA backend shares this process's libasound, and with it the handler.
    snd_lib_error_set_handler(&ignoreSoundLibraryError);
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      createFailed_ = true;
      return false;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "KVZ", CA_PROP_APPLICATION_ID,
                            "fr.orvatel.kvz", nullptr);
    return true;
  }

  ca_context* context_ = nullptr;
  bool createFailed_ = false;
};

}  // namespace

Beeper& systemBeeper() {
  static CanberraBeeper beeper;
  return beeper;
}

}  // namespace kvz::platform
