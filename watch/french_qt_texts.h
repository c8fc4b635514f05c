#pragma once

class QCoreApplication;

namespace kvz::watch {

// kvz-watch speaks French whatever the locale, as kvz and kvz-report do: Qt's own texts among
// its messages (the command line's headings and --version's line, a file's error) come from
// Qt's French translation (qt6-translations-l10n). False when that translation is missing;
// Qt's texts then stay English.
bool installFrenchQtTexts(QCoreApplication& application);

}  // namespace kvz::watch
