#pragma once

#include <QPointer>
#include <filesystem>

#include "evidence/wall_clock.h"
#include "history/live_history.h"
#include "ui/history_window.h"

namespace kvz::ui {

// The line's history in the desktop program: the session's memory, fed with every probe from
// the start, and its window, made when the user asks for it and destroyed when closed, with
// everything it read and drew: a closed window costs nothing but the session's memory. The
// range the user last picked is kept, to open on it again.
class LineHistory {
 public:
  LineHistory(std::filesystem::path database, evidence::WallClock wallClock);
  ~LineHistory();
  LineHistory(const LineHistory&) = delete;
  LineHistory& operator=(const LineHistory&) = delete;

  // What the evidence is also handed to.
  history::LiveHistory& live() { return live_; }
  // The clock the evidence's moments are read on, for the window's present.
  void setWallClock(evidence::WallClock wallClock) { wallClock_ = std::move(wallClock); }

  // Opens the window, or brings it to the front when it is open already.
  void showWindow();
  HistoryWindow* window() const;

 private:
  std::filesystem::path database_;
  evidence::WallClock wallClock_;
  history::LiveHistory live_;
  HistoryRange range_ = HistoryRange::OneHour;
  QPointer<HistoryWindow> window_;
};

}  // namespace kvz::ui
