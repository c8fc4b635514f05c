#pragma once

#include <QString>

namespace kvz::platform {

// One monitor per working folder, whichever program it is (kvz or kvz-watch): two monitors
// writing the same kvz.log and kvz.db would record every outage twice and count every minute's
// echoes twice. The lock is an flock(2) on the folder itself, opened read-only: it needs no file
// of its own (the folder holds nothing but kvz.log and kvz.db), it is the same lock for every
// path that reaches the folder (symbolic links, bind mounts) and for every user and service
// sandbox (a private /tmp, a dynamic user), and the kernel drops it when its holder ends,
// however it ends (kill -9, a crash): a stale lock cannot block.
class FolderLock {
 public:
  enum class Outcome {
    Acquired,       // this process now watches from the folder
    HeldByAnother,  // another monitor holds the folder's lock
    Unavailable,    // the folder could not be opened or locked (see errorText)
  };

  // Tries once, without waiting.
  explicit FolderLock(const QString& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Outcome outcome() const { return outcome_; }
  // The folder as locked: its canonical path (symbolic links resolved).
  const QString& folder() const { return folder_; }
  // Why the lock is Unavailable.
  const QString& errorText() const { return errorText_; }

 private:
  QString folder_;
  QString errorText_;
  Outcome outcome_ = Outcome::Unavailable;
  int descriptor_ = -1;
};

// The exit status of a monitor refused because another one watches from its folder
// (EX_TEMPFAIL: the same start succeeds once the other monitor has stopped).
constexpr int kFolderTakenExitStatus = 75;

// What the refused desktop program says in its box: the folder, and why one monitor is enough.
QString alreadyWatchingMessage(const QString& folder);
// The same in one line, for standard error.
QString alreadyWatchingLine(const QString& folder);

}  // namespace kvz::platform
