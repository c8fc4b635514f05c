/*
 * Picks Qt's platform through the environment, then swaps in a message handler while the
 * application object is built. Qt takes a plain function as handler, so the held messages and the
 * previous handler are file-level state, and one guard at a time may be active.
 */
#include "app/display_opening.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

#include "app/command_line.h"

namespace kvz::app {
namespace {

bool isSet(const char* name) {
  return !qEnvironmentVariableIsEmpty(name);
}

QtMessageHandler previousHandler = nullptr;
QStringList heldMessages;

void holdOrFail(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // Written with write(), since _exit() flushes no stdio buffer and runs no destructors.
    const std::string line = noDisplayLine() + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(kNoDisplayExitStatus);
  }
  heldMessages.append(qFormatLogMessage(type, context, message));
}

}  // namespace

void chooseDisplayPlatform() {
  if (isSet("QT_QPA_PLATFORM")) return;
  qputenv("QT_QPA_PLATFORM", isSet("WAYLAND_DISPLAY") ? "wayland;xcb" : "xcb");
}

// Ask before chooseDisplayPlatform(), which sets QT_QPA_PLATFORM and would make this true without
// any display.
bool displayNamed() {
  return isSet("WAYLAND_DISPLAY") || isSet("DISPLAY") || isSet("QT_QPA_PLATFORM");
}

std::string noDisplayLine() {
  return "kvz: aucun affichage graphique ne peut être ouvert (DISPLAY, WAYLAND_DISPLAY) ; sur "
         "une machine sans bureau, surveillez la ligne avec kvz-watch";
}

DisplayOpeningGuard::DisplayOpeningGuard() {
  heldMessages.clear();
  previousHandler = qInstallMessageHandler(holdOrFail);
}

DisplayOpeningGuard::~DisplayOpeningGuard() {
  release();
}

void DisplayOpeningGuard::release() {
  // The destructor calls this again after an explicit release; the second call must not reinstall
  // the handler.
  if (!active_) return;
  active_ = false;
  qInstallMessageHandler(previousHandler);
  for (const QString& message : std::as_const(heldMessages))
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  heldMessages.clear();
}

}  // namespace kvz::app
