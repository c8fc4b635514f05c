#include "ui/centred_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace kvz::ui {

CentredPlacement::CentredPlacement(QWidget* window, std::function<QRect()> area)
    : QObject(window), window_(window), area_(std::move(area)) {
  window->installEventFilter(this);
}

QPoint CentredPlacement::centredFramePosition(const QRect& area, const QSize& frame) {
  return {area.left() + std::max(0, (area.width() - frame.width()) / 2),
          area.top() + std::max(0, (area.height() - frame.height()) / 2)};
}

void CentredPlacement::centre() {
  // QWidget::move places a window's frame when Qt knows the frame, its client area otherwise.
  window_->move(centredFramePosition(area_(), window_->frameGeometry().size()));
}

bool CentredPlacement::frameKnown() const {
  return window_->frameGeometry().size() != window_->geometry().size();
}

bool CentredPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      if (stage_ == Stage::NotShown) {
        centre();
        stage_ = frameKnown() ? Stage::Placed : Stage::AwaitingFrame;
      }
      break;
    // A window manager frames the window before mapping it, and the client's first exposure
    // follows the frame's extents; a frame may also come with a move or a resize.
    case QEvent::Paint:
    case QEvent::Move:
    case QEvent::Resize:
      // The frame has come: centre the window as a whole, once.
      if (stage_ == Stage::AwaitingFrame && frameKnown()) {
        stage_ = Stage::Placed;
        centre();
      }
      break;
    default:
      break;
  }
  return false;
}

QRect primaryScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect virtualDesktopArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace kvz::ui
