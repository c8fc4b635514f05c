#pragma once

#include <QColor>

namespace kvz::history {

// What every chart of the line shares, in the window and in kvz-report's pages, so that a
// picture saved from the window and a report's page read the same way.

// A value axis has this many steps from zero to its top.
inline constexpr int kValueTicks = 4;

// A round step for a value axis (1, 2, 2.5 or 5 times a power of ten, at least `smallest`), so
// that kValueTicks steps reach the largest value and every tick is a multiple of `smallest`.
double tickStep(double maxValue, double smallest);

// The decimals a tick of this step needs (0 for whole steps, at most 3).
int decimalsOf(double step);

// The colours of the line's charts.
inline const QColor kGridColour(210, 210, 210);
inline const QColor kMedianColour(30, 70, 160);
inline const QColor kHighRoundTripColour(150, 180, 230);
inline const QColor kExtremesColour(210, 222, 242);
inline const QColor kLossColour(120, 40, 140);
inline const QColor kOutageColour(200, 30, 30);
inline const QColor kDowntimeColour(230, 120, 20);
inline const QColor kTimeOutColour(230, 120, 20);
inline const QColor kGatewayLossColour(0, 130, 130);
inline const QColor kLookupFailureColour(150, 110, 0);

}  // namespace kvz::history
