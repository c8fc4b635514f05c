#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "evidence/evidence_records.h"
#include "report/log_line.h"

namespace kvz::report {

// Puts back on its true day an outage record whose written date cannot hold. kvz writes the
// date at the return, the time of the loss and the length it was awake for: an outage across a
// night's sleep (lost at 22:00 on the 14th, back on the 15th after 30 s awake) reads as 22:00 on
// the 15th, after the lines written later. With kvz.db the record takes the down moment the
// database holds for it; without, the lines around it tell: a record that lies after the line
// written after it moves back by whole days to the latest day that fits between its neighbours.
// Lines go through in log order; unreadable lines (nothing) keep their place among them.
class RecordPlacement {
 public:
  using Sink = std::function<void(const std::optional<LogLine>&)>;
  // databaseOutages: kvz.db's outages in order of detectedDownAt, or nothing without a database.
  RecordPlacement(Sink sink, const std::vector<evidence::OutageRecord>* databaseOutages = nullptr);

  void add(const std::optional<LogLine>& line);
  // The end of the log: what is held is handed on as it stands.
  void finish();

  // Records a report can hold back while it waits for the line after them: a session of
  // records without a start or stop line in between is handed on in parts.
  static constexpr std::size_t kMaxHeld = 4096;

 private:
  std::optional<LogLine> fromDatabase(const LogLine& record) const;
  // Moves back each held record that lies after the line that followed it.
  void placeHeld(Moment next);
  void handOnHeld();

  Sink sink_;
  const std::vector<evidence::OutageRecord>* databaseOutages_;
  std::deque<std::optional<LogLine>> held_;  // from the first record not yet proved in place
  std::optional<Moment> before_;             // the end of the last line handed on
  // kvz.db's outages by the second they came back, made when a record first needs them.
  mutable std::vector<std::pair<Moment, std::size_t>> upIndex_;
};

}  // namespace kvz::report
