#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvz::report {

// Reads kvz.log as a stream of lines, a fixed-size buffer at a time, so memory does not
// grow with the file. Lines end with LF; a CR before it is dropped. Lines longer than
// the limit are handed over cut to limit + 1 bytes, which is enough to tell they are bad.
class LogFileReader {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  // A pipe is read only when the user named it (kvz-report <(zcat old.log.gz)); any other file
  // that is not a regular file (a device such as /dev/zero, a socket) never ends or is no log.
  LogFileReader(std::string path, std::size_t maxLineBytes, bool pipeAllowed = false);
  ~LogFileReader();
  LogFileReader(const LogFileReader&) = delete;
  LogFileReader& operator=(const LogFileReader&) = delete;

  // False when the file cannot be opened for reading or is no file to read; error() then says
  // why, in French.
  bool open();
  // The device and inode of the opened file, to tell whether an output would overwrite it.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // Calls onLine for every line in order; false on a read error or a file in UTF-16 (error()
  // says why).
  bool readLines(const LineHandler& onLine);
  std::int64_t bytesRead() const { return bytesRead_; }
  const std::string& error() const { return error_; }

 private:
  void fail(int errorNumber);

  std::string path_;
  std::size_t maxLineBytes_;
  bool pipeAllowed_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int fd_ = -1;
  std::int64_t bytesRead_ = 0;
  std::string error_;
};

}  // namespace kvz::report
