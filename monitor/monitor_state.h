#pragma once

#include <QString>
#include <cstdint>

#include "platform/clock.h"

namespace kvz::monitor {

// The classification of an ended outage; compared exactly.
inline const QString kInternetProblem = QStringLiteral("Problème internet ?");  // over 10 s
inline const QString kTimeoutExceeded = QStringLiteral("Time Out dépassé ?");   // 10 s or less

// The monitor's state: one instance for the program, on the GUI thread, owned by the
// OutcomeEvaluator. The window commands touch it only through the evaluator.
struct MonitorState {
  std::int32_t Connected = 0;      // state found by the latest outcome, 0 or 1
  std::int32_t PreviousState = 0;  // Connected at the end of the latest evaluated change
  std::int32_t FirstRun = 1;       // 1 until the first change (or the first failure)

  platform::DateTime DownTime = 0;  // time of day (wall clock) at which the loss was found
  // Outage lengths are real durations, measured on the monotonic clock, so an outage across
  // midnight or a wall-clock change keeps its true length; the wall-clock time at which the
  // line came back is therefore not kept.
  std::int64_t DownStampMs = 0;     // monotonic stamp of DownTime
  std::int64_t OutageLengthMs = 0;  // length of the latest ended outage

  QString Verdict;  // classification of the outage under evaluation; empty between evaluations

  std::int32_t DisconnectionCount = 0;  // outages over 10 s since start or reset (Label3)
  std::int32_t TimeoutCount = 0;        // outages of 10 s or less since start or reset (Label7)
  std::int32_t DailyCount = 0;          // outages over 10 s on CountDay (Label5)
  std::int32_t SessionCount = 0;        // outages over 10 s since start (Label9)
  QString CountDay;                     // date text of the day DailyCount belongs to
  QString Today;                        // date text taken at the latest evaluation

  bool Muted = false;  // no beep on a lost echo
};

}  // namespace kvz::monitor
