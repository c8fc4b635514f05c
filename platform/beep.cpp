#include "platform/beep.h"

#include <canberra.h>

namespace kvz::platform {
namespace {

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
