#include "evidence/wall_clock.h"

#include <chrono>

namespace kvz::evidence {

UnixMs systemWallClockMs() {
  // system_clock counts UTC since 1970 without leap seconds, as the database's moments do.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kvz::evidence
