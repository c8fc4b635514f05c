#pragma once

#include <QString>

namespace kvz::app {

// One KVZ per working folder: two copies watching from the same folder would append every
// outage twice to the same kvz.log. The lock is an flock(2) on a file named after the folder's
// canonical path, kept in the user's runtime directory rather than in the folder itself, so the
// folder holds nothing but kvz.log. The kernel drops the lock when its holder ends, however it
// ends (kill -9, a crash, a power cut clears the runtime directory): a stale lock cannot block.
class FolderLock {
 public:
  enum class Outcome {
    Acquired,       // this process now watches from the folder
    HeldByAnother,  // another process holds the folder's lock
    Unavailable,    // the lock file could not be opened or locked (see errorText)
  };

  // Tries once, without waiting. lockDirectory must exist.
  FolderLock(const QString& folder, const QString& lockDirectory);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Outcome outcome() const { return outcome_; }
  // The folder as locked: its canonical path (symbolic links resolved).
  const QString& folder() const { return folder_; }
  const QString& lockFilePath() const { return lockFilePath_; }
  // Why the lock is Unavailable.
  const QString& errorText() const { return errorText_; }

 private:
  QString folder_;
  QString lockFilePath_;
  QString errorText_;
  Outcome outcome_ = Outcome::Unavailable;
  int descriptor_ = -1;
};

// What the second copy says before it ends: the folder, and why one copy is enough.
QString alreadyWatchingMessage(const QString& folder);

// The user's runtime directory (XDG_RUNTIME_DIR, private to the user), where folder locks live.
QString folderLockDirectory();

}  // namespace kvz::app
