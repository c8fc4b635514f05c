#pragma once

#include <QRectF>
#include <string>

#include "report/activity_history.h"
#include "report/period_evidence.h"

class QPainter;

namespace kvz::report {

// The chart of outages and downtime per day (or week, or month): two bar panels, the
// number of outages above and the time without connection below.
void drawOutageChart(QPainter& painter, const QRectF& area, const ActivityHistory& history);

// The chart of the line's quality per day (or week, or month), from the database's minute rows:
// the median and 95th percentile round trip above, the share of echoes lost below.
void drawLatencyChart(QPainter& painter, const QRectF& area, const ActivityHistory& history,
                      const PeriodEvidence& evidence);

// The chart alone as a PNG picture; false with a French error message on failure.
bool writeChartPng(const std::string& path, const ActivityHistory& history, std::string& error);

}  // namespace kvz::report
