/*
 * Loads Qt's base catalogue from Qt's own translations directory and installs it application-wide.
 */
#include "watch/french_qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kvz::watch {

bool installFrenchQtTexts(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  // Falls back from qtbase_fr_FR to qtbase_fr.
  if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  // Installing takes no ownership: the translator lives on as the application's child.
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace kvz::watch
