#pragma once

#include <QRectF>
#include <string>

#include "report/activity_history.h"
#include "report/period_evidence.h"
#include "report/report_evidence.h"

class QPainter;

namespace kvz::report {

// The chart of outages and downtime per day (or week, or month): two bar panels, the
// number of outages above and the time without connection below.
void drawOutageChart(QPainter& painter, const QRectF& area, const ActivityHistory& history);

// The chart alone as a PNG picture: with kvz.db's evidence, the line over the period in the
// history window's drawing; from kvz.log alone, the outages and downtime per day. False with a
// French error message on failure.
bool writeChartPng(const std::string& path, const ActivityHistory& history,
                   const ReportEvidence* evidence, std::string& error);

}  // namespace kvz::report
