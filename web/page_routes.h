#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "web/http_request.h"
#include "web/http_response.h"
#include "web/json_list.h"
#include "web/live_state.h"

namespace kvz::evidence {
class EvidenceReader;
}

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

  explicit PageRoutes(Sources sources);
  ~PageRoutes();

  // Called on the server's thread.
  HttpResponse answer(const HttpRequest& request) const;

 private:
  HttpResponse state() const;
  HttpResponse minutes(const QByteArray& query) const;
  HttpResponse outages(const QByteArray& query) const;
  HttpResponse sessions(const QByteArray& query) const;
  HttpResponse reportFile(const QByteArray& query, bool json) const;
  // kvz.db opened read-only once (its opening checks the whole file) and again when the file
  // is another (set aside and made anew); throws EvidenceError.
  const evidence::EvidenceReader& database() const;
  // Runs read(database, object, list) and gives the JSON of object with list in it; a database
  // that cannot be read gives object without the list, with "databaseProblem" saying why (the
  // monitor may not have written its first minute).
  template <typename Read>
  QByteArray readDatabase(QJsonObject object, JsonList list, Read read) const;

  Sources sources_;
  mutable std::mutex databaseMutex_;
  mutable std::unique_ptr<evidence::EvidenceReader> database_;
  mutable dev_t databaseDevice_ = 0;
  mutable ino_t databaseInode_ = 0;
};

}  // namespace kvz::web
