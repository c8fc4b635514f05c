// kvz-watch: the KVZ monitor without a desktop, for a service manager and Prometheus.

#include <malloc.h>
#include <sysexits.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

#include "monitor/default_target.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/start_pages.h"
#include "platform/termination_signals.h"
#include "probe/linux_side_echoes.h"
#include "probe/probe_platform.h"
#include "watch/french_qt_texts.h"
#include "watch/line_watch.h"
#include "watch/start_error.h"
#include "watch/watch_options.h"

namespace {

using namespace std::chrono_literals;

// How long after the start kvz-watch lets go of the pages only the start needed.
constexpr auto kStartOver = 5s;

void printError(const QString& message) {
  std::fprintf(stderr, "kvz-watch : %s\n", message.toUtf8().constData());
}

double unixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The process settings made before Qt starts.
void settleProcess() {
  // Dates and times of kvz.log and of the event lines in the locale's formats, as in kvz.
  std::setlocale(LC_ALL, "");
  // A few threads that allocate little (the monitor, kvz.db's writer, the metrics' HTTP
  // server) share one malloc arena rather than keeping free pages in one each.
  mallopt(M_ARENA_MAX, 1);
  // Timers and sockets are all the daemon's loop serves: Qt's own event dispatcher does that
  // without GLib's main loop and the pages of GLib it touches. Set by the user, it stays.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

// The exit status for a command line that asks for no monitoring (help, version) or cannot be
// understood; nothing for one that gives the options to watch with.
std::optional<int> answerWithoutWatching(const kvz::watch::ParsedCommandLine& parsed) {
  if (const auto* usage = std::get_if<kvz::watch::UsageError>(&parsed)) {
    QString message = usage->message;
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    printError(message + QStringLiteral(" (voir --help)"));
    return EX_USAGE;
  }
  if (const auto* show = std::get_if<kvz::watch::ShowText>(&parsed)) {
    std::fputs(show->text.toUtf8().constData(), stdout);
    return 0;
  }
  return std::nullopt;
}

// The monitor, started and recording kvz.db beside kvz.log; throws StartError.
std::unique_ptr<kvz::watch::LineWatch> startWatching(const kvz::watch::WatchOptions& options,
                                                     const kvz::platform::FolderLock& folderLock,
                                                     kvz::probe::LinuxSideEchoes& sideEchoes) {
  auto watch = std::make_unique<kvz::watch::LineWatch>(options, kvz::platform::systemClock(),
                                                       kvz::probe::ProbePlatform::system(), stdout,
                                                       stderr, &unixNow);
  // Said once the folder is known to be usable: a missing folder is the start's own error.
  if (folderLock.outcome() == kvz::platform::FolderLock::Outcome::Unavailable)
    printError(QStringLiteral("impossible de verrouiller ") + folderLock.errorText() +
               QStringLiteral(" ; surveillance sans garde contre un second programme"));
  watch->start();
  // kvz.db beside kvz.log, from the first tick on.
  watch->recordEvidence(sideEchoes);
  return watch;
}

// The signal may be read while a tick lets pending events run, so the monitor is stopped here
// but destroyed only once the loop has ended and the tick has returned.
void answerSignals(const kvz::platform::TerminationSignals& terminationSignals,
                   kvz::watch::LineWatch& watch, QObject& context) {
  QObject::connect(&terminationSignals, &kvz::platform::TerminationSignals::received, &context,
                   [&watch, stopping = false](int signalNumber) mutable {
                     // Only the first request stops; the stop line is written once.
                     if (stopping) return;
                     // For a daemon, SIGHUP asks to reopen its files, not to quit.
                     if (signalNumber == SIGHUP) {
                       watch.reopen();
                       return;
                     }
                     stopping = true;
                     QCoreApplication::exit(watch.stop() ? 0 : 1);
                   });
}

}  // namespace

int main(int argc, char** argv) {
  settleProcess();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kvz-watch"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KVZ_VERSION));
  kvz::watch::installFrenchQtTexts(application);

  const kvz::watch::ParsedCommandLine parsed =
      kvz::watch::parseCommandLine(QCoreApplication::arguments(), kvz::monitor::kDefaultTarget);
  if (const std::optional<int> status = answerWithoutWatching(parsed)) return *status;
  const auto& options = std::get<kvz::watch::WatchOptions>(parsed);

  // A reader of the event lines that goes away (a closed pipe, a restarted journal) must not
  // end monitoring: the write then fails with EPIPE instead of raising SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  // Installed before anything is started, so a stop request during the start is not lost: it
  // waits in the pipe for the loop.
  kvz::platform::TerminationSignals terminationSignals;
  // The echoes beside the target's, sent with every probe: they outlive the monitor.
  kvz::probe::LinuxSideEchoes sideEchoes;
  // Before kvz.log or kvz.db is touched: one monitor per folder, kvz or kvz-watch.
  const kvz::platform::FolderLock folderLock(options.logDir);
  if (folderLock.outcome() == kvz::platform::FolderLock::Outcome::HeldByAnother) {
    printError(QStringLiteral("un autre programme (kvz ou kvz-watch) surveille déjà la ligne "
                              "depuis ") +
               folderLock.folder());
    return kvz::platform::kFolderTakenExitStatus;
  }
  std::unique_ptr<kvz::watch::LineWatch> watch;
  try {
    watch = startWatching(options, folderLock, sideEchoes);
  } catch (const kvz::watch::StartError& error) {
    printError(QString::fromUtf8(error.what()));
    return error.exitStatus();
  }
  answerSignals(terminationSignals, *watch, application);
  // Once the first echoes are answered, what only the start needed is let go: kvz-watch then
  // holds the pages it runs on.
  QTimer::singleShot(kStartOver, &application, &kvz::platform::giveStartPagesBack);
  const int status = QCoreApplication::exec();
  watch.reset();
  return status;
}
