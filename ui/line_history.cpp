#include "ui/line_history.h"

#include <QPixmapCache>
#include <QTimer>
#include <utility>

#include "platform/large_blocks.h"

namespace kvz::ui {

namespace {

// What a closed window leaves in the process once its objects are gone: the pictures the
// style cached for its buttons, and the heap's pages its widgets, its evidence, its texts and
// SQLite's cache were freed into. The main window's few cached pictures are drawn again at
// its next repaint. Qt's font engines for the window's sizes stay (Qt keeps them for the
// process, below its cache's bound).
void giveBackWhatTheWindowHeld() {
  QPixmapCache::clear();
  platform::giveFreeHeapBack();
}

}  // namespace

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
    window_ = new HistoryWindow(database_, live_, wallClock_, range_);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->resize(window_->sizeHint());
    QObject::connect(window_, &HistoryWindow::rangeChosen, window_,
                     [this](HistoryRange range) { range_ = range; });
    // Once the deletion is over (its backing store included), at the next turn of the loop.
    QObject::connect(window_, &QObject::destroyed,
                     [] { QTimer::singleShot(0, &giveBackWhatTheWindowHeld); });
  }
  window_->show();
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->raise();
  window_->activateWindow();
}

}  // namespace kvz::ui
