#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>

class QWidget;

namespace kvz::ui {

// Centres a top-level window, frame included, in an area at its first showing; later showings
// keep its place.
//
// Under X11 the window manager frames a window only after it is mapped: at the first showing
// the frame's size is not known yet and only the client area can be centred. Once the window
// manager has framed the window and published the frame (_NET_FRAME_EXTENTS), the whole frame
// is centred once more. Without a window manager no frame comes and the first centring stands.
class CentredPlacement : public QObject {
 public:
  // Watches window (and is owned by it). area gives the rectangle to centre in, read when the
  // window is placed.
  CentredPlacement(QWidget* window, std::function<QRect()> area);

  // Where the window's frame goes in area: centred, each coordinate at least the area's own.
  static QPoint centredFramePosition(const QRect& area, const QSize& frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void centre();
  void lookAtFrame();
  bool frameCentred() const;
  QMargins frameMargins() const;
  bool frameKnown() const;

  static constexpr int kFrameLooks = 100;  // five seconds

  QWidget* window_;
  std::function<QRect()> area_;
  enum class Stage { NotShown, AwaitingFrame, Placed } stage_ = Stage::NotShown;
  QTimer frameWatch_;
  int frameLooks_ = 0;
};

// The primary screen's rectangle, and the virtual desktop spanning every screen.
QRect primaryScreenArea();
QRect virtualDesktopArea();

}  // namespace kvz::ui
