#pragma once

#include "report/activity_history.h"
#include "report/log_file_reader.h"

namespace kvz::report {

// Feeds every line of an opened log into the history (bad lines counted) and closes the
// last session. False on a read error, described by reader.error().
bool readLog(LogFileReader& reader, ActivityHistory& history);

}  // namespace kvz::report
