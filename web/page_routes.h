#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "web/http_request.h"
#include "web/http_response.h"
#include "web/live_state.h"

namespace kvz::web {

// What the page and its API answer, read-only:
//   /                      the page, and its own files (built into the program)
//   /api/state             the line now, as the window shows it
//   /api/minutes           ?from=&to=[&points=]  minutes of kvz.db, reduced to at most points
//   /api/outages           ?from=&to=            outages and time-outs with cause and bounds
//   /api/sessions          ?from=&to=            the monitor's runs
//   /api/report.csv|json   ?from=DATE&to=DATE    kvz-report's files for those days
//   /metrics               the Prometheus metrics
// Moments are Unix milliseconds, dates YYYY-MM-DD (local days, as kvz-report's --from/--to).
// Errors are {"erreur": "..."} with a 4xx status.
class PageRoutes {
 public:
  struct Sources {
    QString target;
    std::string logPath;       // kvz.log
    std::string databasePath;  // kvz.db
    const LiveState* live = nullptr;
    std::function<std::string()> metricsText;  // the text exposition
    std::function<std::int64_t()> nowMs;       // Unix milliseconds
  };

  // The bounds of what one request may ask.
  static constexpr std::int64_t kMaxMinutesSpanMs = 31LL * 24 * 3600 * 1000;
  static constexpr std::int64_t kMaxEventsSpanMs = 366LL * 24 * 3600 * 1000;
  static constexpr int kMaxReportDays = 366;
  static constexpr int kMaxPoints = 10'000;
  static constexpr int kDefaultPoints = 2'000;
  static constexpr std::size_t kMaxEvents = 20'000;

  explicit PageRoutes(Sources sources) : sources_(std::move(sources)) {}

  // Called on the server's thread.
  HttpResponse answer(const HttpRequest& request) const;

 private:
  HttpResponse state() const;
  HttpResponse minutes(const QByteArray& query) const;
  HttpResponse outages(const QByteArray& query) const;
  HttpResponse sessions(const QByteArray& query) const;
  HttpResponse reportFile(const QByteArray& query, bool json) const;

  Sources sources_;
};

}  // namespace kvz::web
