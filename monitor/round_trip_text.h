#pragma once

#include <QString>
#include <cstdint>

namespace kvz::monitor {

// A round-trip time in the "0.00" pattern: the whole milliseconds, the decimal separator of the
// process's LC_NUMERIC locale, two zeros, no thousands separator (23,00 under fr_FR.UTF-8).
QString roundTripText(std::uint32_t milliseconds);

}  // namespace kvz::monitor
