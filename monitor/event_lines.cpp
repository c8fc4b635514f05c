/*
 * Builds the French text lines for a first connection, a disconnection and a reconnection, all
 * sharing one date and time layout.
 */
#include "monitor/event_lines.h"

#include "monitor/time_text.h"

namespace kvz::monitor {
namespace {

// "<date text> <time text>" of one moment.
QString stamp(platform::DateTime moment) {
  // Both texts come from the same moment, so the date and time cannot fall on different sides of
  // midnight.
  return dateText(moment) + QLatin1Char(' ') + timeText(moment);
}

}  // namespace

QString firstConnectionLine(platform::DateTime at) {
  return QStringLiteral("Etat connecté ") + stamp(at);
}

QString disconnectionLine(platform::DateTime at) {
  return QStringLiteral("Déconnexion ") + stamp(at);
}

QString reconnectionLine(platform::DateTime at, std::int64_t outageMs, const QString& verdict) {
  return QStringLiteral("Reconnexion ") + stamp(at) + QStringLiteral(" (") +
         durationText(outageMs) + QStringLiteral(") ") + verdict;
}

}  // namespace kvz::monitor
