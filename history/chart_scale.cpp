/*
 * Picks round axis steps and counts the decimals they need, testing wholeness with a tolerance
 * because steps such as 0.1 are inexact in binary.
 */
#include "history/chart_scale.h"

#include <algorithm>
#include <cmath>

namespace kvz::history {

int decimalsOf(double step) {
  int decimals = 0;
  for (double scaled = step; decimals < 3 && std::abs(scaled - std::round(scaled)) > 1e-9;
       scaled *= 10) {
    ++decimals;
  }
  return decimals;
}

double tickStep(double maxValue, double smallest) {
  const double wanted = std::max(maxValue / kValueTicks, smallest);
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (double step : {1.0, 2.0, 2.5, 5.0}) {
    const double candidate = step * power;
    const double multiple = candidate / smallest;
    // A largest value of 9 with smallest 1 wants 2.25: 2.5 is no whole multiple, so 5 is returned.
    if (std::abs(multiple - std::round(multiple)) < 1e-9 && wanted <= candidate * (1 + 1e-12)) {
      return candidate;
    }
  }
  return 10 * power;
}

}  // namespace kvz::history
