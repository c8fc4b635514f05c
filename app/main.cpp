// KVZ: watches an internet line and records its drops.

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QSessionManager>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/application.h"
#include "app/command_line.h"
#include "app/display_opening.h"
#include "app/signal_stop.h"
#include "monitor/outage_notifier.h"
#include "platform/clock.h"
#include "platform/desktop_notifications.h"
#include "platform/folder_lock.h"
#include "platform/icmp_service.h"
#include "platform/large_blocks.h"
#include "platform/termination_signals.h"
#include "probe/linux_side_echoes.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"
#include "ui/main_window.h"
#include "ui/text_tray_icon.h"

int main(int argc, char** argv) {
  // The history window's pictures are given back when it closes (see the function).
  kvz::platform::giveLargeBlocksBack();
  // Dates, times and numbers in the user's regional settings.
  std::setlocale(LC_ALL, "");
  // Answered before Qt starts: they need no display, and start nothing.
  switch (kvz::app::earlyRequest(argc, argv)) {
    case kvz::app::CommandLineRequest::Help:
      std::fputs(kvz::app::helpText().c_str(), stdout);
      return 0;
    case kvz::app::CommandLineRequest::Version:
      std::fputs(kvz::app::versionText().c_str(), stdout);
      return 0;
    case kvz::app::CommandLineRequest::Run:
      break;
  }
  if (!kvz::app::displayNamed()) {
    std::fprintf(stderr, "%s\n", kvz::app::noDisplayLine().c_str());
    return kvz::app::kNoDisplayExitStatus;
  }
  kvz::app::chooseDisplayPlatform();
  kvz::app::DisplayOpeningGuard displayOpening;
  kvz::app::KvzApplication application(argc, argv);
  displayOpening.release();
  // Qt has taken its own options (-session from the session manager, -platform, ...): anything
  // left is a mistake, said before kvz.log or kvz.db is touched.
  if (const auto line = kvz::app::unexpectedArgumentLine(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s\n", line->c_str());
    return kvz::app::kWrongOptionExitStatus;
  }
  application.loadQtTranslations();
  application.setWindowIcon(kvz::ui::TTextTrayIcon::renderIcon(Qt::cyan, QStringLiteral("KVZ"),
                                                               true, Qt::black, Qt::black));

  // Before anything is written to kvz.log or kvz.db: one monitor per folder, kvz or kvz-watch.
  const kvz::platform::FolderLock folderLock(QDir::currentPath());
  if (folderLock.outcome() == kvz::platform::FolderLock::Outcome::HeldByAnother) {
    std::fprintf(stderr, "kvz: %s\n",
                 kvz::platform::alreadyWatchingLine(folderLock.folder()).toLocal8Bit().constData());
    kvz::ui::showErrorBox(kvz::platform::alreadyWatchingMessage(folderLock.folder()));
    return kvz::platform::kFolderTakenExitStatus;
  }
  if (folderLock.outcome() == kvz::platform::FolderLock::Outcome::Unavailable) {
    // Monitoring matters more than the guard against a second copy: say so and go on.
    std::fprintf(stderr,
                 "kvz: impossible de vérifier qu'aucune autre copie ne surveille depuis "
                 "ce dossier (%s)\n",
                 folderLock.errorText().toLocal8Bit().constData());
  }

  // A termination signal always ends the program, from the start: a box opened while the
  // window is being built (an unwritable kvz.log, or the final error of a failed start) runs its
  // own loop, which delivers the signals too. exit() ends that loop as well as the main one, and
  // every box opened after it returns at once.
  int signalExitCode = 0;
  kvz::platform::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &kvz::platform::TerminationSignals::received, &application,
                   [&signalExitCode](int) {
                     signalExitCode = kvz::app::stopOnTerminationSignal();
                     QCoreApplication::exit(signalExitCode);
                   });

  // Declared before the window, which tells it of outages: it outlives the window.
  const std::unique_ptr<kvz::platform::DesktopNotifications> notifications =
      kvz::platform::makeFreedesktopNotifications();
  kvz::monitor::OutageNotifier outageNotifier(*notifications, kvz::platform::systemClock());
  // The echoes beside the target's, sent with every probe: they outlive the window too.
  kvz::probe::LinuxSideEchoes sideEchoes;

  std::unique_ptr<kvz::ui::TForm1> form;
  try {
    form = std::make_unique<kvz::ui::TForm1>();
  } catch (...) {
    const QString message = kvz::ui::exceptionMessage(std::current_exception());
    std::fprintf(stderr, "kvz: %s\n", kvz::ui::errorBoxText(message).toLocal8Bit().constData());
    const std::string hint = kvz::platform::icmpRightsHint();
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
    kvz::ui::showErrorBox(message);
    return 1;
  }
  form->addOutageListener(outageNotifier);
  // Stopped already by a signal while a start-up error box was open.
  if (form->isStopping()) return signalExitCode;
  // kvz.db beside kvz.log, from the first tick on.
  form->recordEvidence(sideEchoes);

  // Every way monitoring stops ends the loop; exit() rather than quit(), which would close
  // the windows and run the close path a second time.
  QObject::connect(form.get(), &kvz::ui::TForm1::quitRequested, &application,
                   [] { QCoreApplication::exit(0); });
  // The end of the desktop session: the session manager asks first, and the stop line is
  // written then; the answer is yes unless it failed. The program does not end inside that
  // callback: the session manager ends it afterwards with the application's quit, which closes
  // without a second stop line (KvzApplication::event).
  QObject::connect(&application, &QGuiApplication::commitDataRequest, form.get(),
                   [&form](QSessionManager& manager) {
                     if (!form->endOfSession()) manager.cancel();
                   });

  form->show();
  const int exitCode = application.exec();
  form.reset();
  return signalExitCode != 0 ? signalExitCode : exitCode;
}
