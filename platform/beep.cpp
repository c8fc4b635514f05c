#include "platform/beep.h"

#include <alsa/asoundlib.h>
#include <canberra.h>
#include <dlfcn.h>

#include <utility>

namespace kvz::platform {
namespace {

// libasound reports every failed step of opening a device on standard error, eight lines for
// a machine without a sound card, at each beep (once a second during an outage, into the
// user's journal). The failure itself reaches us as libcanberra's return value, and the caller
// falls back to the display's bell: the library's own report is dropped.
void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

// A function of a library loaded at run time, typed as its header declares it (the header's
// declarations only give the types: nothing here links to the library).
template <typename Pointer>
Pointer entryPoint(void* library, const char* name) {
  return reinterpret_cast<Pointer>(dlsym(library, name));
}

// The sound libraries are loaded at the first beep, not linked: most runs never lose an echo,
// and libcanberra with its codecs (libvorbis, libogg, libtdb, libltdl) and libasound would
// otherwise take about half a megabyte of every run's memory from the start. Once loaded they
// stay for the life of the process (libcanberra's backends may keep threads running).
class CanberraBeeper final : public Beeper {
 public:
  CanberraBeeper(std::string canberraLibrary, std::string alsaLibrary)
      : canberraLibrary_(std::move(canberraLibrary)), alsaLibrary_(std::move(alsaLibrary)) {}

  ~CanberraBeeper() override {
    if (context_ != nullptr) destroy_(context_);
  }

  bool beep() override {
    // Opening the sound backend can take a moment: it is done at the first beep.
    if (context_ == nullptr && !createContext()) return false;
    // ca_context_play queues the sound and returns at once; a failure here means the backend
    // refused it (no device, no sound named "bell" in the theme).
    return play_(context_, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION, "Echo lost",
                 nullptr) == CA_SUCCESS;
  }

 private:
  bool createContext() {
    if (createFailed_) return false;
    createFailed_ = true;
    // libcanberra's ALSA backend shares this process's libasound, and with it the handler:
    // set before the backend opens a device. Without libasound the backend cannot use ALSA
    // anyway, and libcanberra tries its other backends.
    if (void* alsa = dlopen(alsaLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (const auto setHandler =
              entryPoint<decltype(&snd_lib_error_set_handler)>(alsa, "snd_lib_error_set_handler")) {
        setHandler(&ignoreSoundLibraryError);
      }
    }
    void* canberra = dlopen(canberraLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (canberra == nullptr) return false;
    const auto create = entryPoint<decltype(&ca_context_create)>(canberra, "ca_context_create");
    const auto changeProps =
        entryPoint<decltype(&ca_context_change_props)>(canberra, "ca_context_change_props");
    play_ = entryPoint<decltype(&ca_context_play)>(canberra, "ca_context_play");
    destroy_ = entryPoint<decltype(&ca_context_destroy)>(canberra, "ca_context_destroy");
    if (create == nullptr || changeProps == nullptr || play_ == nullptr || destroy_ == nullptr) {
      return false;
    }
    if (create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      return false;
    }
    changeProps(context_, CA_PROP_APPLICATION_NAME, "KVZ", CA_PROP_APPLICATION_ID, "fr.orvatel.kvz",
                nullptr);
    createFailed_ = false;
    return true;
  }

  const std::string canberraLibrary_;
  const std::string alsaLibrary_;
  ca_context* context_ = nullptr;
  decltype(&ca_context_play) play_ = nullptr;
  decltype(&ca_context_destroy) destroy_ = nullptr;
  bool createFailed_ = false;
};

}  // namespace

Beeper& systemBeeper() {
  // The libraries' run-time names (their packages' sonames), not the development links.
  static CanberraBeeper beeper("libcanberra.so.0", "libasound.so.2");
  return beeper;
}

std::unique_ptr<Beeper> soundThemeBeeper(std::string canberraLibrary, std::string alsaLibrary) {
  return std::make_unique<CanberraBeeper>(std::move(canberraLibrary), std::move(alsaLibrary));
}

}  // namespace kvz::platform
