#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "history/chart_content.h"
#include "history/live_history.h"

namespace kvz::evidence {
class EvidenceReader;
}  // namespace kvz::evidence

namespace kvz::history {

// What the history window shows: kvz.db's evidence, read once for the stretch asked (and again
// only for earlier stretches the user moves to), and the session's evidence from memory, taken
// in each second without reading the database again.
class HistoryModel {
 public:
  HistoryModel(std::filesystem::path database, const LiveHistory& live);
  ~HistoryModel();
  HistoryModel(const HistoryModel&) = delete;
  HistoryModel& operator=(const HistoryModel&) = delete;

  // Makes sure the evidence from `from` on is in: reads what kvz.db holds before what is
  // already in (read-only, on a connection of its own, opened at the first reading and kept:
  // opening checks the whole file), once. A database that cannot be read
  // is said by problem(); the session's memory is then all there is.
  void loadFrom(UnixMs from);
  // The session's evidence newer than what is in, and the minute and outage in progress.
  void takeLive(UnixMs now);

  const ChartContent& content() const { return content_; }
  // The first moment anything was recorded (for the whole range), if known.
  std::optional<UnixMs> earliest() const;
  // Why there is no more than the session's memory: empty when kvz.db was read.
  const QString& problem() const { return problem_; }

 private:
  void readStored(UnixMs from, UnixMs to);
  void mergeLiveMinutes();
  void mergeLiveOutages();
  // The longest outage's span kept up to date with those added.
  void noteLengths(std::vector<OutageRecord>::const_iterator first,
                   std::vector<OutageRecord>::const_iterator last);

  std::filesystem::path database_;
  std::unique_ptr<evidence::EvidenceReader> reader_;
  const LiveHistory& live_;
  ChartContent content_;
  std::optional<UnixMs> loadedFrom_;
  std::optional<UnixMs> storedEarliest_;
  bool lastMinuteInProgress_ = false;
  QString problem_;
};

}  // namespace kvz::history
