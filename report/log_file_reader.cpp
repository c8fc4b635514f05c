#include "report/log_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kvz::report {

LogFileReader::LogFileReader(std::string path, std::size_t maxLineBytes)
    : path_(std::move(path)), maxLineBytes_(maxLineBytes) {}

LogFileReader::~LogFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFileReader::fail(int errorNumber) {
  error_ = "impossible de lire « " + path_ + " » : " + std::strerror(errorNumber);
}

bool LogFileReader::open() {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    fail(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    fail(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    fail(EISDIR);
    return false;
  }
  return true;
}

bool LogFileReader::readLines(const LineHandler& onLine) {
  constexpr std::size_t kChunkBytes = 1 << 20;
  std::vector<char> chunk(kChunkBytes);
  std::string pending;  // the start of a line that continues in the next chunk
  bool pendingOverlong = false;

  // A line cut at the limit keeps its last byte, even a CR, so it stays too long.
  const auto deliver = [&](std::string_view line, bool overlong) {
    if (!overlong && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(overlong ? line.substr(0, maxLineBytes_ + 1) : line);
  };
  // Adds bytes to the pending line, keeping no more than one byte past the limit.
  const auto keep = [&](const char* data, std::size_t size) {
    const std::size_t room = maxLineBytes_ + 1 - std::min(pending.size(), maxLineBytes_ + 1);
    if (size > room) pendingOverlong = true;
    pending.append(data, std::min(size, room));
  };

  for (;;) {
    const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return false;
    }
    if (got == 0) break;
    const char* data = chunk.data();
    const char* end = data + got;
    // A log saved again as UTF-8 by an editor may begin with a byte-order mark.
    if (bytesRead_ == 0 && got >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3;
    bytesRead_ += got;
    while (data < end) {
      const auto* newline = static_cast<const char*>(std::memchr(data, '\n', end - data));
      if (newline == nullptr) {
        keep(data, end - data);
        break;
      }
      const std::size_t size = newline - data;
      if (pending.empty() && !pendingOverlong) {
        deliver(std::string_view(data, size), size > maxLineBytes_ + 1);
      } else {
        keep(data, size);
        deliver(pending, pendingOverlong);
        pending.clear();
        pendingOverlong = false;
      }
      data = newline + 1;
    }
  }
  if (!pending.empty() || pendingOverlong) deliver(pending, pendingOverlong);
  return true;
}

}  // namespace kvz::report
