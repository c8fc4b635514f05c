/*
 * Turns a status into its 0xRRGGBB value; a value outside the enumeration passes the switch and
 * gives red.
 */
#include "monitor/monitor_view.h"

namespace kvz::monitor {

std::uint32_t statusRgb(StatusColour colour) {
  switch (colour) {
    case StatusColour::Waiting:
      return 0x00FFFF;  // aqua
    case StatusColour::Connected:
      return 0x00FF00;  // lime
    case StatusColour::NotConnected:
      return 0xFF0000;  // red
  }
  return 0xFF0000;
}

}  // namespace kvz::monitor
