#include "platform/desktop_opener.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvz::platform {
namespace {

void startXdgOpen(const std::string& argument) {
  // Detached: the editor or browser outlives a stop of the monitor and never blocks it.
  // The result is ignored on purpose (no xdg-open, no handler for the type).
  QProcess::startDetached(QStringLiteral("xdg-open"),
                          QStringList{QString::fromStdString(argument)});
}

class XdgDesktopOpener final : public DesktopOpener {
 public:
  void openTextFile(const std::string& path) override { startXdgOpen(path); }
  void openWebPage(const std::string& url) override { startXdgOpen(url); }
};

}  // namespace

DesktopOpener& systemDesktopOpener() {
  static XdgDesktopOpener opener;
  return opener;
}

}  // namespace kvz::platform
