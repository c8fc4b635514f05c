#include "platform/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kvz::platform {
namespace {

// The Desktop Entry Specification's Exec rules: an argument holding a reserved character is
// put in double quotes, inside which `"`, backquote, `$` and backslash take a backslash; `%` is
// a field code and is doubled everywhere. The whole value is then a string value, whose own
// escape rule doubles every backslash again.
QString execArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool needsQuotes = argument.isEmpty();
  for (const QChar c : argument)
    if (reserved.contains(c)) needsQuotes = true;
  QString quoted;
  for (const QChar c : argument) {
    if (c == u'%') {
      quoted += QStringLiteral("%%");
      continue;
    }
    if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) quoted += u'\\';
    quoted += c;
  }
  if (needsQuotes) quoted = u'"' + quoted + u'"';
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  // A line break would end the key; the string escape keeps it inside the value.
  quoted.replace(u'\n', QStringLiteral("\\n"));
  return quoted;
}

QString configHome() {
  // XDG Base Directory: a relative XDG_CONFIG_HOME is invalid and is ignored.
  const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
  return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

QString autostartEntryPath() {
  return configHome() + QStringLiteral("/autostart/kvz.desktop");
}

bool autostartEntryExists() {
  return QFileInfo::exists(autostartEntryPath());
}

QString autostartEntryText(const QString& program) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=KVZ\n"
             "Comment=Surveille la connexion internet et enregistre ses coupures\n"
             "Exec=") +
         execArgument(program) +
         QStringLiteral(
             "\n"
             "Icon=kvz\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n");
}

void writeAutostartEntry(const QString& program) {
  const QString path = autostartEntryPath();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder))
    throw AutostartError(
        QStringLiteral("Impossible de créer le dossier %1").arg(folder).toStdString());
  // Written whole or not at all: the desktop never reads half an entry at the next log-in.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntryText(program).toUtf8()) < 0 ||
      !file.commit())
    throw AutostartError(
        QStringLiteral("Impossible d'écrire %1 : %2").arg(path, file.errorString()).toStdString());
}

void removeAutostartEntry() {
  const QString path = autostartEntryPath();
  QFile file(path);
  if (!file.exists()) return;
  if (!file.remove())
    throw AutostartError(QStringLiteral("Impossible de supprimer %1 : %2")
                             .arg(path, file.errorString())
                             .toStdString());
}

}  // namespace kvz::platform
