#include "ui/line_history.h"

#include <utility>

#include "ui/history_window.h"

namespace kvz::ui {

LineHistory::LineHistory(std::filesystem::path database, evidence::WallClock wallClock)
    : database_(std::move(database)), wallClock_(std::move(wallClock)) {}

LineHistory::~LineHistory() {
  delete window_.data();
}

HistoryWindow* LineHistory::window() const {
  return window_.data();
}

void LineHistory::showWindow() {
  if (!window_) {
    window_ = new HistoryWindow(database_, live_, wallClock_);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->resize(window_->sizeHint());
  }
  window_->show();
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->raise();
  window_->activateWindow();
}

}  // namespace kvz::ui
