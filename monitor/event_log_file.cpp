#include "monitor/event_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <utility>

#include "logformat/log_line_text.h"
#include "monitor/in_out_error.h"
#include "monitor/time_text.h"
#include "platform/cp1252.h"

namespace kvz::monitor {
namespace {

[[noreturn]] void throwForErrno(int error) {
  throw InOutError(InOutError::codeForErrno(error));
}

// Closes the descriptor on the error paths; the normal path closes it itself and checks.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// An advisory write lock on the whole file for as long as the descriptor is open. Open file
// description locks conflict with each other and with classic POSIX locks of other processes,
// so no cooperating writer interleaves its lines with ours. False: another program holds a lock
// on the file (a reader's shared lock is enough to refuse ours).
bool lockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) return false;
  // A file system without locks (ENOLCK, EOPNOTSUPP) or a kernel without open file description
  // locks (EINVAL) cannot share the file safely anyway; the line is still worth writing.
  if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) return true;
  throwForErrno(error);
}

QString waitMessage(std::chrono::milliseconds waited) {
  return QStringLiteral(
             "kvz.log est verrouillé par un autre programme depuis %1 s : l'enregistrement "
             "attend et sera écrit dès que le fichier sera libéré")
      .arg(std::chrono::duration_cast<std::chrono::seconds>(waited).count());
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      throwForErrno(errno);
    }
    if (result == 0) throwForErrno(ENOSPC);
    written += std::size_t(result);
  }
}

}  // namespace

EventLogFile::EventLogFile(const platform::Clock& clock, std::string path)
    : clock_(clock), path_(std::move(path)) {
  retryTimer_.setSingleShot(true);
  retryTimer_.setInterval(int(kRetryInterval.count()));
  // Retried from the event loop, so the ticks go on meanwhile; a failure other than the lock
  // drops that line, as a direct write would, and the next ones are still tried.
  QObject::connect(&retryTimer_, &QTimer::timeout, &retryTimer_, [this] {
    try {
      retryWaitingLines();
    } catch (const InOutError& error) {
      if (waitReport_) waitReport_(QStringLiteral("kvz.log : ") + QString::fromUtf8(error.what()));
      if (!waiting_.empty() && !retryTimer_.isActive()) retryTimer_.start();
    }
  });
}

void EventLogFile::setWaitReport(WaitReport report, std::chrono::milliseconds after) {
  waitReport_ = std::move(report);
  longWaitNotice_ = after;
}

void EventLogFile::createIfMissing() {
  struct stat status {};
  if (::stat(path_.c_str(), &status) == 0) {
    // A directory of that name is not the log file; creating a file over it is refused.
    if (S_ISDIR(status.st_mode)) throwForErrno(EISDIR);
    return;
  }
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Someone else created it meanwhile: it exists, which is all that was asked.
    if (errno == EEXIST) return;
    throwForErrno(errno);
  }
  if (::close(fd) != 0 && errno != EINTR) throwForErrno(errno);
}

void EventLogFile::appendLine(const QString& line) {
  if (waiting_.empty()) waitingSince_ = std::chrono::steady_clock::now();
  waiting_.push_back(platform::utf8ToCp1252(line.toUtf8().toStdString()) + "\r\n");
  writeWaiting();
}

void EventLogFile::retryWaitingLines() {
  writeWaiting();
}

void EventLogFile::writeWaiting() {
  while (!waiting_.empty()) {
    Attempt attempt;
    try {
      attempt = writeLine(waiting_.front());
    } catch (const InOutError&) {
      waiting_.pop_front();
      waitingSince_ = std::chrono::steady_clock::now();
      throw;
    }
    if (attempt == Attempt::Locked) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - waitingSince_);
      if (!waitReported_ && waited >= longWaitNotice_ && waitReport_) {
        waitReported_ = true;
        waitReport_(waitMessage(waited));
      }
      // Without an event loop (a test, or before the loop runs) the next line retries.
      if (QCoreApplication::instance() != nullptr &&
          QThread::currentThread() == retryTimer_.thread() && !retryTimer_.isActive())
        retryTimer_.start();
      return;
    }
    waiting_.pop_front();
    waitingSince_ = std::chrono::steady_clock::now();
  }
  waitReported_ = false;
  retryTimer_.stop();
}

EventLogFile::Attempt EventLogFile::writeLine(const std::string& bytes) {
  // O_CREAT: a log moved or deleted while the program runs (to mail it, say) is made again by
  // the next line, so no record is lost; a folder that is gone still fails (ENOENT, "Fichier
  // introuvable"), and a directory of that name still refuses (EISDIR). O_NONBLOCK keeps a
  // FIFO of that name without a reader from freezing the program (it fails with ENXIO
  // instead); it changes nothing for a regular file.
  OpenFile file(
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  if (file.fd() < 0) throwForErrno(errno);
  if (!lockForWriting(file.fd())) return Attempt::Locked;
  writeAll(file.fd(), bytes);
  // The line is on disk before the caller goes on. A special file (a FIFO, /dev/null) has
  // nothing to flush and answers EINVAL.
  if (::fdatasync(file.fd()) != 0 && errno != EINVAL) throwForErrno(errno);
  // close() releases the lock; on Linux the descriptor is gone even when close reports EINTR.
  if (::close(file.release()) != 0 && errno != EINTR) throwForErrno(errno);
  return Attempt::Written;
}

void EventLogFile::appendStampedLine(std::string_view prefix) {
  // The time is sampled before the date, as the program always did.
  const platform::DateTime timeMoment = clock_.now();
  const platform::DateTime dateMoment = clock_.now();
  const QString at = QString::fromUtf8(logformat::kAt.data(), qsizetype(logformat::kAt.size()));
  appendLine(QString::fromUtf8(prefix.data(), qsizetype(prefix.size())) + dateText(dateMoment) +
             at + timeText(timeMoment));
}

void EventLogFile::appendStartLine() {
  appendStampedLine(logformat::kStartPrefix);
}

void EventLogFile::appendStopLine() {
  appendStampedLine(logformat::kStopPrefix);
  // Nothing comes after the stop line: the lines still waiting are written now or never.
  const auto deadline = std::chrono::steady_clock::now() + stopWaitLimit_;
  while (!waiting_.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      waiting_.clear();
      retryTimer_.stop();
      throw InOutError(InOutError::kLockedByAnotherWriter);
    }
    QThread::msleep(50);
    writeWaiting();
  }
}

void EventLogFile::appendOutageRecord(const QString& date, platform::DateTime downTime,
                                      std::int64_t outageLengthMs) {
  const std::int64_t lengthSeconds = outageLengthMs < 0 ? 0 : outageLengthMs / 1000;
  appendLine(QString::fromStdString(
      logformat::outageRecordText(date.toStdString(), secondOfDay(downTime), lengthSeconds,
                                  logformat::LogTimeFormat::current())));
}

}  // namespace kvz::monitor
