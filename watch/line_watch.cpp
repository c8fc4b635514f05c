#include "watch/line_watch.h"

#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <utility>

#include "evidence/line_evidence.h"
#include "metrics/line_metrics.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/textfile_writer.h"
#include "monitor/in_out_error.h"
#include "monitor/outcome_evaluator.h"
#include "monitor/probe_cycle.h"
#include "platform/icmp_service.h"
#include "probe/ping.h"
#include "watch/start_error.h"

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
void checkLogWritable(monitor::EventLogFile& log, const QString& directory) {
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
      // The metrics are made below, before the monitor can show anything.
      view_(events, [this](monitor::StatusColour colour) { metrics_->statusShown(colour); }),
      log_(clock, logPathIn(options.logDir)) {
  checkLogWritable(log_, options.logDir);
  // A record waiting long for another program's lock on kvz.log is said once.
  log_.setWaitReport([this](const QString& message) { report(message); });

  const double startTime = unixNow();
  metrics_ = std::make_unique<metrics::LineMetrics>(options.target.toStdString(), startTime,
                                                    std::move(unixNow));
  if (options.metricsListen) {
    try {
      endpoint_ = std::make_unique<metrics::MetricsEndpoint>(options.metricsListen->toStdString(),
                                                             metrics_->collectable());
    } catch (const metrics::EndpointError& error) {
      throw StartError(error.what(), EX_UNAVAILABLE);
    }
  }
  if (options.textfile) {
    textfile_ = std::make_unique<metrics::TextfileWriter>(*options.textfile);
    if (!textfile_->write(metrics_->exposition()))
      throw StartError("impossible d'écrire " + options.textfile->toStdString() + " : " +
                           textfile_->error().toStdString(),
                       EX_CANTCREAT);
  }

  evaluator_ = std::make_unique<monitor::OutcomeEvaluator>(view_, log_, clock_);
  evaluator_->addListener(*metrics_);
  try {
    Ping1 = std::make_unique<probe::TPing>(nullptr, probePlatform);
  } catch (const std::exception& error) {
    std::string message = std::string("impossible d'envoyer des échos ICMP : ") + error.what();
    const std::string hint = platform::icmpRightsHint();
    if (!hint.empty()) message += ". " + hint;
    throw StartError(message, EX_NOPERM);
  }
  // The desktop window's design values.
  Ping1->setSize(56);
  Ping1->setTimeout(1000);
  Ping1->setTTL(64);
  Ping1->setFlags(0);
  cycle_ = std::make_unique<monitor::ProbeCycle>(
      *Ping1, view_, *evaluator_, [] { QCoreApplication::processEvents(); }, options.target);
  cycle_->setProblemReport([this](const QString& problem) { report(problem); });
  // As in the window, the component's events reach the monitor through handlers of our own.
  Ping1->OnDnsLookupDone = [this](probe::TPing*, std::uint16_t Error) {
    runReported([&] { Ping1DnsLookupDone(Error); });
  };
  Ping1->OnEchoReply = [this](probe::TPing*, probe::TICMP*, std::int32_t Status) {
    Ping1EchoReply(Status);
  };
  Ping1->OnEchoRequest = [this](probe::TPing*, probe::TICMP*) { metrics_->echoSent(); };

  Timer1.setTimerType(Qt::PreciseTimer);
  Timer1.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, [this] { runReported([this] { Timer1Timer(); }); });
  textfileTimer_.setInterval(kTextfileIntervalMs);
  connect(&textfileTimer_, &QTimer::timeout, this, [this] { writeTextfile(); });
}

LineWatch::~LineWatch() {
  Timer1.stop();
  if (cycle_) cycle_->shutDown();
  // The component goes before the cycle it reports to, as in the window: a lookup it cancels
  // now is announced (10004) to a cycle that has shut down.
  Ping1.reset();
  cycle_.reset();
  if (evaluator_) evaluator_->removeListener(*metrics_);
  if (evidence_) {
    // Ends the session (everything written) unless stop() has.
    evaluator_->removeListener(evidence_->listener());
    evidence_.reset();
  }
}

void LineWatch::start() {
  try {
    log_.appendStartLine();
  } catch (const monitor::InOutError& error) {
    throw StartError(
        std::string("impossible d'écrire la ligne de démarrage dans kvz.log : ") + error.what(),
        EX_CANTCREAT);
  }
  Timer1.start();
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
    text += QStringLiteral(" ; métriques sur http://") + address + QLatin1Char(':') +
            QString::number(metricsPort()) + QStringLiteral("/metrics");
  }
  if (textfile_) text += QStringLiteral(" ; fichier texte ") + textfile_->path();
  return text;
}

void LineWatch::reopen() {
  try {
    log_.createIfMissing();
  } catch (const monitor::InOutError& error) {
    report(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
  }
  if (evidence_) evidence_->flush();
  writeTextfile();
  view_.appendEventLine(QStringLiteral("SIGHUP : kvz.log rouvert, kvz.db à jour") +
                        (textfile_ ? QStringLiteral(", fichier texte réécrit") : QString()) +
                        QStringLiteral(" ; la surveillance continue"));
}

bool LineWatch::stop() {
  Timer1.stop();
  textfileTimer_.stop();
  if (cycle_) cycle_->shutDown();
  writeTextfile();
  bool stopLineWritten = true;
  try {
    log_.appendStopLine();
  } catch (const monitor::InOutError& error) {
    report(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
    stopLineWritten = false;
  }
  if (evidence_) evidence_->stop();
  return stopLineWritten;
}

void LineWatch::recordEvidence(probe::SideEchoes& sideEchoes, evidence::WallClock wallClock) {
  if (evidence_) return;
  evidence_ = std::make_unique<evidence::LineEvidence>(
      evidence::databaseBesideLog(log_.path()), sideEchoes, std::move(wallClock), this,
      [this](const QString& message) { report(message); });
  evaluator_->addListener(evidence_->listener());
  evidence_->start();
}

int LineWatch::metricsPort() const {
  return endpoint_ ? endpoint_->port() : 0;
}

void LineWatch::Timer1Timer() {
  try {
    cycle_->Timer1Timer();
  } catch (...) {
    metrics_->publish();
    throw;
  }
  // The red of a lookup that has not answered is shown by the tick itself.
  metrics_->publish();
}

void LineWatch::Ping1DnsLookupDone(std::uint16_t Error) {
  cycle_->Ping1DnsLookupDone(Error);
  // A lookup that failed is counted even when no echo outcome follows.
  metrics_->publish();
}

void LineWatch::Ping1EchoReply(std::int32_t Status) {
  if (Status > 0) {
    // To the microsecond from the real ICMP service; whole milliseconds from any other.
    const std::optional<std::int64_t> preciseNs = platform::lastEchoRoundTripNs();
    metrics_->echoAnswered(preciseNs ? double(*preciseNs) / 1e9
                                     : Ping1->LastReply().RoundTripTime / 1000.0);
  }
  try {
    evaluator_->Ping1EchoReply(Status, Ping1->LastReply().RoundTripTime);
  } catch (...) {
    // The outage was counted although its record was lost: the figures still show it.
    metrics_->publish();
    throw;
  }
  // Only now, with the outage record on disk, do scrapes see what this outcome changed.
  metrics_->publish();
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
