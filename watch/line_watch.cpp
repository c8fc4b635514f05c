#include "watch/line_watch.h"

#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "evidence/database_location.h"
#include "metrics/line_metrics.h"
#include "metrics/textfile_writer.h"
#include "monitor/event_log_file.h"
#include "monitor/in_out_error.h"
#include "platform/icmp_service.h"
#include "session/line_session.h"
#include "watch/start_error.h"
#include "web/page_routes.h"
#include "web/web_server.h"

namespace kvz::watch {
namespace {

// node_exporter reads the text file at each of its scrapes (typically every 15 s or more):
// rewriting it every few seconds keeps it current without writing the disk every second.
constexpr int kTextfileIntervalMs = 5000;

std::string logPathIn(const QString& directory) {
  return QDir(directory).filePath(QStringLiteral("kvz.log")).toStdString();
}

// kvz.log exists and may be appended to: created empty when missing, as at every start, then
// opened for appending and closed without writing, so a file or directory the service may not
// write stops it here rather than at its first outage.
void checkLogWritable(const platform::Clock& clock, const QString& directory) {
  monitor::EventLogFile log(clock, logPathIn(directory));
  const auto fail = [&](const std::string& reason) {
    throw StartError("impossible d'écrire kvz.log dans " + directory.toStdString() + " : " + reason,
                     EX_CANTCREAT);
  };
  try {
    log.createIfMissing();
  } catch (const monitor::InOutError& error) {
    fail(error.what());
  }
  const int fd = ::open(log.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(monitor::InOutError(monitor::InOutError::codeForErrno(errno)).what());
  ::close(fd);
}

}  // namespace

LineWatch::LineWatch(const WatchOptions& options, const platform::Clock& clock,
                     const probe::ProbePlatform& probePlatform, std::FILE* events,
                     std::FILE* errors, std::function<double()> unixNow)
    : options_(options),
      clock_(clock),
      errors_(errors),
      unixNow_(std::move(unixNow)),
      live_(std::int64_t(unixNow_() * 1000)),
      // The metrics are made below, before the monitor can show anything.
      view_(
          events,
          [this](monitor::StatusColour colour) {
            metrics_->statusShown(colour);
            live_.setColour(colour, std::int64_t(unixNow_() * 1000));
          },
          live_) {
  checkLogWritable(clock, options.logDir);

  const double startTime = unixNow_();
  metrics_ =
      std::make_unique<metrics::LineMetrics>(options.target.toStdString(), startTime, unixNow_);
  if (options.metricsListen) startServer(*options.metricsListen);
  if (options.textfile) {
    textfile_ = std::make_unique<metrics::TextfileWriter>(*options.textfile);
    if (!textfile_->write(metrics_->exposition()))
      throw StartError("impossible d'écrire " + options.textfile->toStdString() + " : " +
                           textfile_->error().toStdString(),
                       EX_CANTCREAT);
  }

  try {
    session_ = std::make_unique<session::LineSession>(session::SessionSetup{
        .clock = clock,
        .logPath = logPathIn(options.logDir),
        .view = view_,
        .probePlatform = probePlatform,
        .target = options.target,
        .processPendingMessages = [] { QCoreApplication::processEvents(); },
        .report = [this](const QString& message) { report(message); },
        // No loop of its own catches what escapes a lookup answer: it is reported here and
        // monitoring goes on, as the desktop program's error box lets it.
        .runLookupAnswer = [this](const std::function<void()>& answer) { runReported(answer); },
    });
  } catch (const std::exception& error) {
    std::string message = std::string("impossible d'envoyer des échos ICMP : ") + error.what();
    const std::string hint = platform::icmpRightsHint();
    if (!hint.empty()) message += ". " + hint;
    throw StartError(message, EX_NOPERM);
  }
  session_->addListener(*metrics_);
  session_->addEchoObserver(*metrics_);
  session_->setProblemReport([this](const QString& problem) { report(problem); });

  tickTimer_.setTimerType(Qt::PreciseTimer);
  tickTimer_.setInterval(1000);
  connect(&tickTimer_, &QTimer::timeout, this, [this] { runReported([this] { tick(); }); });
  textfileTimer_.setInterval(kTextfileIntervalMs);
  connect(&textfileTimer_, &QTimer::timeout, this, [this] { writeTextfile(); });
}

LineWatch::~LineWatch() {
  tickTimer_.stop();
  // Ends the session (everything written) unless stop() has.
  session_.reset();
}

void LineWatch::startServer(const QString& listen) {
  web::PageRoutes::Sources sources;
  sources.target = options_.target;
  sources.logPath = logPathIn(options_.logDir);
  sources.databasePath =
      evidence::databaseBesideLog(std::filesystem::absolute(sources.logPath)).string();
  sources.live = &live_;
  sources.metricsText = [metrics = metrics_.get()] { return metrics->exposition(); };
  sources.nowMs = [now = unixNow_] { return std::int64_t(now() * 1000); };
  auto routes = std::make_shared<const web::PageRoutes>(std::move(sources));
  try {
    server_ = std::make_unique<web::WebServer>(
        listen.toStdString(),
        [routes](const web::HttpRequest& request) { return routes->answer(request); });
  } catch (const web::ListenError& error) {
    throw StartError(
        "impossible de servir les métriques sur " + listen.toStdString() + " : " + error.what(),
        EX_UNAVAILABLE);
  }
  // The page shows the line's whole history: said each time it is offered beyond this host.
  if (!web::isLoopbackListen(listen.toStdString()))
    report(QStringLiteral("attention : la page et les métriques sont servies au-delà de cette "
                          "machine, sur ") +
           listen +
           QStringLiteral(" ; quiconque peut joindre cette adresse voit l'historique "
                          "de la ligne"));
}

void LineWatch::start() {
  try {
    session_->start();
  } catch (const monitor::InOutError& error) {
    throw StartError(
        std::string("impossible d'écrire la ligne de démarrage dans kvz.log : ") + error.what(),
        EX_CANTCREAT);
  }
  tickTimer_.start();
  if (textfile_) textfileTimer_.start();
  view_.appendEventLine(startText());
}

QString LineWatch::startText() const {
  const QString version = QCoreApplication::applicationVersion();
  QString text = QStringLiteral("kvz-watch") +
                 (version.isEmpty() ? QString() : QLatin1Char(' ') + version) +
                 QStringLiteral(" surveille ") + options_.target + QStringLiteral(" ; journal ") +
                 QDir(options_.logDir).absoluteFilePath(QStringLiteral("kvz.log"));
  if (options_.metricsListen) {
    const QString address =
        options_.metricsListen->left(options_.metricsListen->lastIndexOf(QLatin1Char(':')));
    const QString root =
        QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(metricsPort());
    text += QStringLiteral(" ; métriques sur ") + root + QStringLiteral("/metrics") +
            QStringLiteral(" ; page sur ") + root + QLatin1Char('/');
  }
  if (textfile_) text += QStringLiteral(" ; fichier texte ") + textfile_->path();
  return text;
}

void LineWatch::reopen() {
  try {
    session_->log().createIfMissing();
  } catch (const monitor::InOutError& error) {
    report(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
  }
  session_->flush();
  writeTextfile();
  view_.appendEventLine(QStringLiteral("SIGHUP : kvz.log rouvert, kvz.db à jour") +
                        (textfile_ ? QStringLiteral(", fichier texte réécrit") : QString()) +
                        QStringLiteral(" ; la surveillance continue"));
}

bool LineWatch::stop() {
  tickTimer_.stop();
  textfileTimer_.stop();
  session_->stopProbing();
  writeTextfile();
  bool stopLineWritten = true;
  try {
    session_->appendStopLine();
  } catch (const monitor::InOutError& error) {
    report(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
    stopLineWritten = false;
  }
  // The evidence is written out whatever became of the stop line.
  session_->end();
  return stopLineWritten;
}

void LineWatch::recordEvidence(probe::SideEchoes& sideEchoes, evidence::WallClock wallClock) {
  session_->recordEvidence(sideEchoes, std::move(wallClock));
}

int LineWatch::metricsPort() const {
  return server_ ? server_->port() : 0;
}

void LineWatch::tick() {
  // The metrics are published at the end of each step of the cycle, the tick's own included.
  session_->tick();
}

void LineWatch::writeTextfile() {
  if (!textfile_) return;
  const bool written = textfile_->write(metrics_->exposition());
  // Reported once when writing starts failing and once when it works again, not every time.
  if (!written && !textfileFailing_)
    report(QStringLiteral("impossible d'écrire ") + textfile_->path() + QStringLiteral(" : ") +
           textfile_->error());
  if (written && textfileFailing_) report(textfile_->path() + QStringLiteral(" de nouveau écrit"));
  textfileFailing_ = !written;
}

void LineWatch::runReported(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const monitor::InOutError& error) {
    report(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
  } catch (const std::exception& error) {
    report(QString::fromUtf8(error.what()));
  }
}

void LineWatch::report(const QString& message) {
  std::fprintf(errors_, "kvz-watch : %s\n", message.toUtf8().constData());
  std::fflush(errors_);
}

}  // namespace kvz::watch
