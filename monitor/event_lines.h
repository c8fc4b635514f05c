#pragma once

#include <QString>
#include <cstdint>

#include "platform/clock.h"

namespace kvz::monitor {

// Outages up to this many whole seconds are time-outs; longer ones are internet problems,
// counted and recorded in kvz.log.
inline constexpr std::int64_t kTimeoutLimitSeconds = 10;
inline bool exceedsTimeoutLimit(std::int64_t outageMs) {
  return outageMs / 1000 > kTimeoutLimitSeconds;
}

// The change-of-state lines of the event list, which the desktop notifications repeat:
// "Etat connecté <date> <time>", "Déconnexion <date> <time>" and
// "Reconnexion <date> <time> (<length>) <verdict>".
QString firstConnectionLine(platform::DateTime at);
QString disconnectionLine(platform::DateTime at);
QString reconnectionLine(platform::DateTime at, std::int64_t outageMs, const QString& verdict);

}  // namespace kvz::monitor
