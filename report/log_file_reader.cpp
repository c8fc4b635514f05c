#include "report/log_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kvz::report {

namespace {

// UTF-16 text (a log saved again by an editor as "Unicode") starts with a byte-order mark, or
// has a NUL byte beside every ASCII character; kvz.log itself never holds a NUL.
bool looksLikeUtf16(const char* data, std::size_t size) {
  if (size >= 2 &&
      ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'))) {
    return true;
  }
  const std::size_t sample = std::min<std::size_t>(size, 4096);
  std::size_t nuls = 0;
  for (std::size_t i = 0; i < sample; ++i) nuls += data[i] == '\0' ? 1 : 0;
  return sample >= 16 && nuls * 3 >= sample;
}

}  // namespace

LogFileReader::LogFileReader(std::string path, std::size_t maxLineBytes, bool pipeAllowed)
    : path_(std::move(path)), maxLineBytes_(maxLineBytes), pipeAllowed_(pipeAllowed) {}

LogFileReader::~LogFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFileReader::fail(int errorNumber) {
  error_ = "impossible de lire « " + path_ + " » : " + std::strerror(errorNumber);
}

bool LogFileReader::open() {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer before the file's
  // kind can even be checked. It is cleared again for a pipe the user named.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    fail(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    fail(errno);
    return false;
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  if (S_ISDIR(info.st_mode)) {
    fail(EISDIR);
    return false;
  }
  if (S_ISFIFO(info.st_mode) && pipeAllowed_) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      fail(errno);
      return false;
    }
  } else if (!S_ISREG(info.st_mode)) {
    error_ = "« " + path_ +
             " » n'est pas un fichier ordinaire : kvz-report ne lit qu'un journal "
             "(ou un tube nommé sur la ligne de commande)";
    return false;
  }
  return true;
}

bool LogFileReader::readLines(const LineHandler& onLine) {
  // As fast as a megabyte's chunk (a read costs little beside the parsing of its lines), and
  // small in kvz-watch's memory, which reads the log with this code for its downloads.
  constexpr std::size_t kChunkBytes = 64 << 10;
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
    if (bytesRead_ == 0 && looksLikeUtf16(data, std::size_t(got))) {
      error_ = "« " + path_ +
               " » est enregistré en UTF-16, pas comme kvz l'écrit : "
               "enregistrez-le en ANSI (Windows-1252) ou en UTF-8 et relancez kvz-report";
      return false;
    }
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
