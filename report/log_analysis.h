#pragma once

#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_records.h"
#include "report/activity_history.h"
#include "report/line_parser.h"
#include "report/log_file_reader.h"

namespace kvz::report {

// The first lines the parser could and could not read, as UTF-8 text, kept to find out
// afterwards whether the log was written under another locale.
struct LineSamples {
  static constexpr std::size_t kMaxSamples = 50;
  std::vector<std::string> read;
  std::vector<std::string> unread;
};

// Feeds every line of an opened log into the history (bad lines counted) and closes the
// last session; records whose written date cannot hold are put on their true day first
// (RecordPlacement), from kvz.db's outages when given. False on a read error, described by
// reader.error().
bool readLog(LogFileReader& reader, LineParser& parser, ActivityHistory& history,
             LineSamples& samples,
             const std::vector<evidence::OutageRecord>* databaseOutages = nullptr);

// The installed locale whose formats read the log when the reader's do not: most lines
// unreadable, or the unreadable ones only fitting another order of day and month. A log is
// written under one locale, so the locale must read every sampled line the reader read too.
// Nothing when no other locale explains the lines (they are damaged, not foreign).
std::optional<logformat::LogTimeFormat> likelyWriterLocale(const LineSamples& samples,
                                                           const ActivityTotals& totals,
                                                           const logformat::LogTimeFormat& reader);

}  // namespace kvz::report
