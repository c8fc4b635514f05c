#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kvz::report {

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::fail(int errorNumber) {
  error_ = "impossible d'écrire « " + path_ + " » : " + std::strerror(errorNumber);
}

void OutputFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::open() {
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      fail(EISDIR);
      return false;
    }
    stream_ = std::fopen(path_.c_str(), "wb");
    if (stream_ == nullptr) fail(errno);
    return stream_ != nullptr;
  }
  // Through a symbolic link the file it points to is replaced, not the link.
  char resolved[PATH_MAX];
  if (exists && ::realpath(path_.c_str(), resolved) != nullptr) target_ = resolved;
  const std::filesystem::path target(target_);
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  temporary_ = folder + "/." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary_.data());
  if (fd < 0) {
    fail(errno);
    temporary_.clear();
    return false;
  }
  // mkstemp makes the file private; it gets the rights a newly created file would have, or
  // those of the file it replaces.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~mask));
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    fail(errno);
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  if (stream_ == nullptr) return false;
  int failure = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failure = errno != 0 ? errno : EIO;
  // The data is on disk before the name points to it, so a crash leaves the old file or the
  // new one, never an empty one. A device or FIFO has nothing to sync and answers EINVAL.
  if (failure == 0 && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
    failure = errno;
  }
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (closed != 0 && failure == 0) failure = errno;
  if (failure == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    fail(failure);
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool writeFileBytes(const std::string& path, const char* data, std::size_t size,
                    std::string& error) {
  OutputFile file(path);
  if (!file.open()) {
    error = file.error();
    return false;
  }
  // A short write leaves the stream's error flag set, which commit() reports.
  std::fwrite(data, 1, size, file.stream());
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

bool isSameFile(const std::string& path, dev_t device, ino_t inode) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace kvz::report
