#pragma once

#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kvz::monitor {

// kvz.log: the program's only persistent output, appended to and never read. Lines are
// Windows-1252 bytes ended by CR LF. No handle stays open between writes: every line opens the
// file for appending (making it again if it was moved or deleted meanwhile), takes an advisory
// write lock, writes, flushes to disk and closes, so another program may read, copy, move or
// delete the file while the monitor runs.
//
// A lock held on the file by another program (a reader's lockf or fcntl lock, as some editors,
// backup and file-sharing tools take) does not lose a line: the line waits, in order with those
// after it, and is tried again every quarter of a second from the Qt event loop (and at every
// later line) until it is written, without holding up the caller. A wait longer than
// longWaitNotice is said once through the wait report. The stop line alone waits on the spot,
// up to stopWaitLimit, since nothing comes after it.
// Every other failure throws InOutError; that line is then lost and nothing is retried.
class EventLogFile {
 public:
  using WaitReport = std::function<void(const QString& message)>;
  static constexpr std::chrono::milliseconds kRetryInterval{250};
  static constexpr std::chrono::milliseconds kLongWaitNotice{10'000};
  static constexpr std::chrono::milliseconds kStopWaitLimit{30'000};

  // path is relative to the working directory at the moment of each write.
  explicit EventLogFile(const platform::Clock& clock, std::string path = "kvz.log");

  const std::string& path() const { return path_; }

  // At start only: creates the file empty when no file of that name exists (a directory of
  // that name does not count, and creating over it fails).
  void createIfMissing();

  // "Démarrage surveillance :" D " à " T of now (the time is sampled before the date).
  void appendStartLine();
  // "Arrêt surveillance :" D " à " T of now (the time is sampled before the date). The lines
  // still waiting for a lock, then this one, are written before it returns: it waits up to
  // stopWaitLimit for the lock, then throws InOutError 32 (the waiting lines are then lost).
  void appendStopLine();
  // An outage over 10 seconds that has just ended: the date text of the day it ended, the time
  // of day at which the loss was found, and the real length of the outage.
  void appendOutageRecord(const QString& date, platform::DateTime downTime,
                          std::int64_t outageLengthMs);

  // Appends one line (CR LF added) in Windows-1252, or queues it behind a lock.
  void appendLine(const QString& line);

  // Said once per wait, when a line has waited for the lock longer than `after`.
  void setWaitReport(WaitReport report, std::chrono::milliseconds after = kLongWaitNotice);
  void setStopWaitLimit(std::chrono::milliseconds limit) { stopWaitLimit_ = limit; }

  // Lines queued behind another program's lock.
  std::size_t waitingLines() const { return waiting_.size(); }
  // Tries the waiting lines again (the retry timer does this by itself).
  void retryWaitingLines();

 private:
  enum class Attempt { Written, Locked };
  void appendStampedLine(std::string_view prefix);
  // Writes the waiting lines in order; stops at the first that finds the file locked.
  void writeWaiting();
  Attempt writeLine(const std::string& bytes);

  const platform::Clock& clock_;
  std::string path_;
  std::deque<std::string> waiting_;  // Windows-1252 bytes with CR LF, oldest first
  std::chrono::steady_clock::time_point waitingSince_;
  bool waitReported_ = false;
  WaitReport waitReport_;
  std::chrono::milliseconds longWaitNotice_ = kLongWaitNotice;
  std::chrono::milliseconds stopWaitLimit_ = kStopWaitLimit;
  QTimer retryTimer_;
};

}  // namespace kvz::monitor
