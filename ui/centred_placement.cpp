#include "ui/centred_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace kvz::ui {

CentredPlacement::CentredPlacement(QWidget* window, std::function<QRect()> area)
    : QObject(window), window_(window), area_(std::move(area)) {
  window->installEventFilter(this);
  // The window manager answers asynchronously, and may still place the window itself as it
  // maps it: after the first showing the window is looked at a few times a second until its
  // frame is centred, or for a few seconds at most.
  frameWatch_.setInterval(50);
  connect(&frameWatch_, &QTimer::timeout, this, &CentredPlacement::lookAtFrame);
}

QPoint CentredPlacement::centredFramePosition(const QRect& area, const QSize& frame) {
  return {area.left() + std::max(0, (area.width() - frame.width()) / 2),
          area.top() + std::max(0, (area.height() - frame.height()) / 2)};
}

QMargins CentredPlacement::frameMargins() const {
  // Asked of the window system each time: the widget's own copy is only refreshed by a move.
  const QWindow* handle = window_->windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

bool CentredPlacement::frameKnown() const {
  return !frameMargins().isNull();
}

void CentredPlacement::centre() {
  const QMargins margins = frameMargins();
  const QPoint corner = centredFramePosition(area_(), window_->size().grownBy(margins));
  const QPoint client = corner + QPoint(margins.left(), margins.top());
  // The client area's place, given to the window system directly: the widget's idea of its
  // frame may still be the one it had before the window manager framed it.
  if (QWindow* handle = window_->windowHandle())
    handle->setPosition(client);
  else
    window_->move(client);
}

bool CentredPlacement::frameCentred() const {
  const QMargins margins = frameMargins();
  const QPoint corner = centredFramePosition(area_(), window_->size().grownBy(margins));
  const QWindow* handle = window_->windowHandle();
  return handle != nullptr && handle->position() == corner + QPoint(margins.left(), margins.top());
}

void CentredPlacement::lookAtFrame() {
  if (stage_ != Stage::AwaitingFrame || ++frameLooks_ > kFrameLooks) {
    stage_ = Stage::Placed;
    frameWatch_.stop();
    return;
  }
  if (!frameKnown()) return;
  if (frameCentred()) {
    stage_ = Stage::Placed;
    frameWatch_.stop();
  } else {
    centre();
  }
}

bool CentredPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::Show && stage_ == Stage::NotShown) {
    centre();
    if (frameKnown()) {
      stage_ = Stage::Placed;
    } else {
      stage_ = Stage::AwaitingFrame;
      frameLooks_ = 0;
      frameWatch_.start();
    }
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
