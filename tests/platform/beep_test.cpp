// The alert sound where it cannot play (no sound card, no sound server, as on a build machine
// or a headless desktop): the failure is the caller's to handle, and nothing is printed.

#include "platform/beep.h"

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
