#pragma once

#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "evidence/wall_clock.h"
#include "platform/clock.h"
#include "probe/probe_platform.h"
#include "watch/console_view.h"
#include "watch/watch_options.h"
#include "web/live_state.h"

namespace kvz::probe {
class SideEchoes;
}
namespace kvz::session {
class LineSession;
}
namespace kvz::metrics {
class LineMetrics;
class TextfileWriter;
}  // namespace kvz::metrics
namespace kvz::web {
class WebServer;
}

namespace kvz::watch {

// The monitor of the desktop program without its window: the same monitoring session, with the
// event list on a stream, kvz.log in the chosen directory, and the figures as Prometheus
// metrics and a web page of the line's state and history, served on the metrics' listener.
class LineWatch : public QObject {
 public:
  // Checks everything that could keep monitoring from running, in this order: kvz.log can be
  // written in the log directory (it is created empty when missing, as at every start), the
  // metrics endpoint can listen, the text file can be written, ICMP echoes may be sent.
  // Throws StartError; kvz.log has then been given no line.
  LineWatch(const WatchOptions& options, const platform::Clock& clock,
            const probe::ProbePlatform& probePlatform, std::FILE* events, std::FILE* errors,
            std::function<double()> unixNow);
  ~LineWatch() override;

  // Appends the start line, arms the one-second tick and says on the events stream what is
  // watched, where kvz.log is and where the metrics go: the journal's first line of the
  // session, even for a line that is down from the start. Throws StartError when kvz.log's
  // start line cannot be written.
  void start();
  // What a daemon does on SIGHUP: kvz.log is made again if it was moved away (it is opened for
  // each line anyway), kvz.db gets everything so far, the text file is written anew; each
  // failure is reported and monitoring goes on. One line on the events stream says so.
  void reopen();
  // Stops the tick and appends the stop line. False (reported) when the line was lost.
  // The line's evidence, when kept, is written out whatever became of the stop line.
  bool stop();

  // Keeps the line's evidence from now on, in kvz.db beside kvz.log, as the desktop program
  // does: each probe with the echoes beside the target's (sideEchoes must outlive the monitor),
  // its moments read on wallClock. A database that cannot be opened or written is reported once
  // on the error stream and monitoring goes on.
  void recordEvidence(probe::SideEchoes& sideEchoes,
                      evidence::WallClock wallClock = evidence::systemWallClockMs);

  // The port the metrics and the page are served on; 0 without a listener.
  int metricsPort() const;

  // The figures as scrapes see them.
  const metrics::LineMetrics& metrics() const { return *metrics_; }

  // The one-second tick; public so a test can play the timer.
  void tick();

 private:
  void writeTextfile();
  // Serves /metrics, the page and its API on listen. Throws StartError.
  void startServer(const QString& listen);
  // Runs a handler of the probe cycle; what escapes it is reported and monitoring goes on,
  // as the desktop program's error box lets it.
  void runReported(const std::function<void()>& handler);
  void report(const QString& message);
  QString startText() const;

  const WatchOptions options_;
  const platform::Clock& clock_;
  std::FILE* errors_;
  std::function<double()> unixNow_;
  web::LiveState live_;
  ConsoleView view_;
  std::unique_ptr<metrics::LineMetrics> metrics_;
  std::unique_ptr<web::WebServer> server_;
  std::unique_ptr<metrics::TextfileWriter> textfile_;
  bool textfileFailing_ = false;
  // After the metrics it tells: it goes first.
  std::unique_ptr<session::LineSession> session_;
  QTimer tickTimer_;
  QTimer textfileTimer_;
};

}  // namespace kvz::watch
