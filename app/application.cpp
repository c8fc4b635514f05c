#include "app/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/application_title.h"
#include "ui/handler_guard.h"
#include "ui/main_window.h"

namespace kvz::app {

KvzApplication::KvzApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The title as the application's name only: a display name would be appended to every
  // window's caption by the platform.
  setApplicationName(ui::kApplicationTitle);
  // The menu entry kvz.desktop: desktops match the window and the notifications to its name
  // and icon.
  setDesktopFileName(QStringLiteral("kvz"));
  // The window may be hidden behind the tray icon while a box closes: the program ends only
  // through its own stop paths.
  setQuitOnLastWindowClosed(false);
}

bool KvzApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ui::reportEscapedEventException();
    return false;
  }
}

bool KvzApplication::event(QEvent* event) {
  if (event->type() == QEvent::Quit && ui::Form1 != nullptr && !ui::Form1->requestClose()) {
    event->ignore();
    return true;
  }
  return QApplication::event(event);
}

bool KvzApplication::loadQtTranslations() {
  auto* translator = new QTranslator(this);
  if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  installTranslator(translator);
  return true;
}

}  // namespace kvz::app
