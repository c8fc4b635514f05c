/*
 * Joins the integer's digits to whatever separator localeconv reports at the time of the call.
 */
#include "monitor/round_trip_text.h"

#include <clocale>

namespace kvz::monitor {

QString roundTripText(std::uint32_t milliseconds) {
  const std::lconv* numeric = std::localeconv();
  // A null or empty decimal_point falls back to a dot.
  const char* separator =
      numeric && numeric->decimal_point && *numeric->decimal_point ? numeric->decimal_point : ".";
  return QString::number(milliseconds) + QString::fromLocal8Bit(separator) + QStringLiteral("00");
}

}  // namespace kvz::monitor
