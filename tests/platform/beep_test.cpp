// The alert sound where it cannot play (no sound card, no sound server, as on a build machine
// or a headless desktop, or no sound library at all): the failure is the caller's to handle,
// and nothing is printed. The sound libraries are loaded at the first beep, not at start.

#include "platform/beep.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kvz::platform {
namespace {

// Everything written to standard error (descriptor 2, where C libraries print) while run runs.
template <typename Run>
std::string standardErrorOf(Run run) {
  char path[] = "/tmp/kvz-beep-stderr.XXXXXX";
  const int capture = mkstemp(path);
  if (capture < 0) return "mkstemp failed";
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(capture);
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path);
  return text;
}

// Whether this process has loaded the library (RTLD_NOLOAD finds it without loading it).
bool loaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Defined first, so that no other beep of this file has loaded the libraries when it runs the
// whole file in one process (ctest runs each test in its own).
TEST(Beep, TheSoundLibrariesAreLoadedAtTheFirstBeep) {
  ASSERT_FALSE(loaded("libcanberra.so.0")) << "the program links libcanberra";
  ASSERT_FALSE(loaded("libasound.so.2")) << "the program links libasound";
  const auto beeper = soundThemeBeeper("libcanberra.so.0", "libasound.so.2");
  EXPECT_FALSE(loaded("libcanberra.so.0"));
  standardErrorOf([&beeper] { beeper->beep(); });
  EXPECT_TRUE(loaded("libcanberra.so.0"));
  EXPECT_TRUE(loaded("libasound.so.2"));
}

TEST(Beep, WithoutTheSoundLibrariesTheBeepFailsQuietly) {
  const auto beeper = soundThemeBeeper("libkvz-absent-canberra.so.0", "libkvz-absent-alsa.so.2");
  const std::string printed = standardErrorOf([&beeper] {
    EXPECT_FALSE(beeper->beep());
    EXPECT_FALSE(beeper->beep());  // and again, during a whole outage
  });
  EXPECT_EQ(printed, "");
}

TEST(Beep, PrintsNothingWhateverTheSoundSystemSays) {
  const std::string printed = standardErrorOf([] {
    // An outage beeps once a second: the first beep opens the sound system, later ones reuse it.
    for (int i = 0; i < 3; ++i) systemBeeper().beep();
    // The sound library may report from its own thread a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace kvz::platform
