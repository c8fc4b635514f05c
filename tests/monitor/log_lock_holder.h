#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kvz::testing {

// Another program holding a lock on kvz.log: a reader's shared fcntl lock, or lockf's. The
// holder runs in a child process, so the lock is held exactly as another program holds it; it
// takes its lock, says so, and lets it go when told.
class LogLockHolder {
 public:
  enum class Kind { SharedInAnotherProcess, LockfInAnotherProcess };
  LogLockHolder(Kind kind, const std::string& file = "kvz.log") {
    if (::pipe(locked_) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(file.c_str(), O_RDWR);
      bool held = false;
      if (fd >= 0 && kind == Kind::LockfInAnotherProcess) held = ::lockf(fd, F_TLOCK, 0) == 0;
      if (fd >= 0 && kind == Kind::SharedInAnotherProcess) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        held = ::fcntl(fd, F_SETLK, &lock) == 0;
      }
      const char result = held ? 'y' : 'n';
      (void)!::write(locked_[1], &result, 1);
      char ignored;
      (void)!::read(release_[0], &ignored, 1);
      ::_exit(0);
    }
    char result = 0;
    held_ = ::read(locked_[0], &result, 1) == 1 && result == 'y';
  }
  ~LogLockHolder() {
    release();
    for (int fd : {locked_[0], locked_[1], release_[0], release_[1]}) ::close(fd);
  }
  bool held() const { return held_; }
  void release() {
    if (child_ <= 0) return;
    (void)!::write(release_[1], "x", 1);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  int locked_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

}  // namespace kvz::testing
