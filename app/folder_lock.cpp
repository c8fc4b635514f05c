#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace kvz::app {

FolderLock::FolderLock(const QString& folder, const QString& lockDirectory) {
  // The same folder reached through a symbolic link or a relative path is the same kvz.log.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  folder_ = canonical.isEmpty() ? QDir(folder).absolutePath() : canonical;
  const QByteArray key =
      QCryptographicHash::hash(folder_.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  lockFilePath_ = QDir(lockDirectory)
                      .filePath(QStringLiteral("kvz-folder-") + QString::fromLatin1(key) +
                                QStringLiteral(".lock"));

  if (lockDirectory.isEmpty()) {
    errorText_ = QStringLiteral("aucun dossier d'exécution (XDG_RUNTIME_DIR)");
    return;
  }
  // O_CLOEXEC: the text editor and browser KVZ starts must not inherit (and keep) the lock.
  // The file is never removed: unlinking a file others may have open and be waiting on would
  // let two processes lock two different files of the same name.
  const QByteArray path = QFile::encodeName(lockFilePath_);
  do {
    descriptor_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) {
    errorText_ =
        lockFilePath_ + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(errno));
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
    // For whoever looks into the runtime directory: which folder this lock is for.
    const QByteArray text = QFile::encodeName(folder_) + '\n';
    if (::ftruncate(descriptor_, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::write(descriptor_, text.constData(), text.size());
    }
    return;
  }
  const int error = errno;
  ::close(descriptor_);
  descriptor_ = -1;
  if (error == EWOULDBLOCK) {
    outcome_ = Outcome::HeldByAnother;
  } else {
    errorText_ =
        lockFilePath_ + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(error));
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

QString alreadyWatchingMessage(const QString& folder) {
  return QStringLiteral("KVZ surveille déjà la ligne depuis ce dossier :\n") + folder +
         QStringLiteral(
             "\nUne deuxième copie y enregistrerait chaque coupure deux fois dans "
             "kvz.log.");
}

QString folderLockDirectory() {
  // Qt falls back to a private /tmp/runtime-<user> where XDG_RUNTIME_DIR is not set.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace kvz::app
