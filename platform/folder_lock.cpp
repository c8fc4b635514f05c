#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace kvz::platform {
namespace {

QString errnoText(const QString& path, int error) {
  return path + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

FolderLock::FolderLock(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  folder_ = canonical.isEmpty() ? QDir(folder).absolutePath() : canonical;

  // O_CLOEXEC: the text editor and browser KVZ starts must not inherit (and keep) the lock.
  const QByteArray path = QFile::encodeName(folder_);
  do {
    descriptor_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) {
    errorText_ = errnoText(folder_, errno);
    return;
  }
  // LOCK_NB: EWOULDBLOCK at once when another open file description holds it, even one of this
  // same process; an flock lock belongs to the open file description and goes with its last
  // descriptor, so the kernel frees it when the holder dies.
  int result;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  if (result == 0) {
    outcome_ = Outcome::Acquired;
    return;
  }
  const int error = errno;
  ::close(descriptor_);
  descriptor_ = -1;
  if (error == EWOULDBLOCK) {
    outcome_ = Outcome::HeldByAnother;
  } else {
    errorText_ = errnoText(folder_, error);
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

QString alreadyWatchingMessage(const QString& folder) {
  return QStringLiteral("KVZ surveille déjà la ligne depuis ce dossier :\n") + folder +
         QStringLiteral(
             "\nUne deuxième copie (kvz ou kvz-watch) y enregistrerait chaque coupure deux "
             "fois dans kvz.log.");
}

QString alreadyWatchingLine(const QString& folder) {
  return QStringLiteral("KVZ surveille déjà la ligne depuis ce dossier : ") + folder;
}

}  // namespace kvz::platform
