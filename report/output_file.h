#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kvz::report {

// A file the report writes, whole or not at all. A regular file (or a name not yet taken) is
// written to a temporary file in the same folder, flushed to disk and renamed over the name
// only when complete: a failure (a full disk, an I/O error) leaves no partial file and never
// truncates the file that was there. A special file (a device such as /dev/stdout, a FIFO) is
// written in place, every write checked.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file of an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool open();
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs, closes and renames into place; false with error() on any failure, after
  // which nothing is left under the name (a special file may have received part of it).
  bool commit();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  void fail(int errorNumber);
  void discard();

  std::string path_;       // as the user gave it, for messages
  std::string target_;     // the file replaced: the path, or where its symbolic link points
  std::string temporary_;  // empty when writing in place
  std::FILE* stream_ = nullptr;
  std::string error_;
};

// Replaces the file with these bytes, whole or not at all; false with a French error message.
bool writeFileBytes(const std::string& path, const char* data, std::size_t size,
                    std::string& error);

// True when path names the file of that device and inode (through a hard or symbolic link too).
bool isSameFile(const std::string& path, dev_t device, ino_t inode);

}  // namespace kvz::report
