#pragma once

#include <QRectF>
#include <optional>
#include <string>

#include "evidence/evidence_records.h"
#include "history/time_range.h"
#include "report/report_evidence.h"

class QPainter;

namespace kvz::report {

// The stretch of the report's period that kvz.db's sessions cover, from the first session's
// start (or the period's beginning) to the last moment a session was seen (or the period's
// end); at most `longest` back from its end when given. None when nothing was recorded.
std::optional<history::TimeRange> recordedStretch(const ReportEvidence& evidence,
                                                  std::optional<evidence::UnixMs> longest = {});

// The line over `range` in the drawing the history window and its saved pictures use: its
// minutes read again from kvz.db straight into the chart's pixel columns (so a year is never
// held whole), its outages as the report read them. False, with the reason in French and
// nothing drawn, when kvz.db cannot be read again.
bool drawPeriodChart(QPainter& painter, const QRectF& area, const ReportEvidence& evidence,
                     history::TimeRange range, std::string& error);

// The same with a title giving the range's bounds, as a picture or page of its own.
bool drawPeriodChartWithTitle(QPainter& painter, const QRectF& area, const ReportEvidence& evidence,
                              history::TimeRange range, std::string& error);

}  // namespace kvz::report
