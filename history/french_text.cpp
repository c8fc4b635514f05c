/*
 * Writes numbers, moments and lengths for the French texts with fixed patterns, so that they don't
 * vary with the system's locale.
 */
#include "history/french_text.h"

#include <QDateTime>

namespace kvz::history {

QString decimalText(double value, int decimals) {
  return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString momentText(evidence::UnixMs moment, bool withSeconds) {
  return QDateTime::fromMSecsSinceEpoch(moment).toString(
      withSeconds ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString lengthText(evidence::UnixMs lengthMs) {
  // Rounded before the unit is chosen: 59 600 ms becomes 60 s and reads "1 min 00 s".
  const long long seconds = (lengthMs + 500) / 1000;
  const auto two = [](long long value) {
    return QStringLiteral("%1").arg(value, 2, 10, QChar('0'));
  };
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 3600) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(two(seconds % 60));
  if (seconds < 86400) {
    // The smaller unit is cut, not rounded: 7199 s reads "1 h 59 min".
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(two(seconds / 60 % 60));
  }
  return QStringLiteral("%1 j %2 h").arg(seconds / 86400).arg(seconds / 3600 % 24);
}

}  // namespace kvz::history
