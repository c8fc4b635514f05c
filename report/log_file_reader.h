#pragma once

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

  LogFileReader(std::string path, std::size_t maxLineBytes);
  ~LogFileReader();
  LogFileReader(const LogFileReader&) = delete;
  LogFileReader& operator=(const LogFileReader&) = delete;

  // False when the file cannot be opened for reading; error() then says why, in French.
  bool open();
  // Calls onLine for every line in order; false on a read error (error() says why).
  bool readLines(const LineHandler& onLine);
  std::int64_t bytesRead() const { return bytesRead_; }
  const std::string& error() const { return error_; }

 private:
  void fail(int errorNumber);

  std::string path_;
  std::size_t maxLineBytes_;
  int fd_ = -1;
  std::int64_t bytesRead_ = 0;
  std::string error_;
};

}  // namespace kvz::report
