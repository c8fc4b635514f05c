#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kvz::monitor {

// kvz.log: the program's only persistent output, appended to and never read. Lines are
// Windows-1252 bytes ended by CR LF. No handle stays open between writes: every line opens the
// file for appending (making it again if it was moved or deleted meanwhile), takes an advisory
// write lock, writes, flushes to disk and closes, so another program may read, copy, move or
// delete the file while the monitor runs.
// Every failure throws InOutError; the line is then lost and nothing is retried.
class EventLogFile {
 public:
  // path is relative to the working directory at the moment of each write.
  explicit EventLogFile(const platform::Clock& clock, std::string path = "kvz.log");

  const std::string& path() const { return path_; }

  // At start only: creates the file empty when no file of that name exists (a directory of
  // that name does not count, and creating over it fails).
  void createIfMissing();

  // "Démarrage surveillance :" D " à " T of now (the time is sampled before the date).
  void appendStartLine();
  // "Arrêt surveillance :" D " à " T of now (the time is sampled before the date).
  void appendStopLine();
  // An outage over 10 seconds that has just ended: the date text of the day it ended, the time
  // of day at which the loss was found, and the real length of the outage.
  void appendOutageRecord(const QString& date, platform::DateTime downTime,
                          std::int64_t outageLengthMs);

  // Appends one line (CR LF added) in Windows-1252.
  void appendLine(const QString& line);

 private:
  void appendStampedLine(std::string_view prefix);

  const platform::Clock& clock_;
  std::string path_;
};

}  // namespace kvz::monitor
