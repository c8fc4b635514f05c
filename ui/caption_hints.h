#pragma once

#include <QObject>

class QWidget;

namespace kvz::ui {

// Asks an X11 window manager, at each showing of a window, for a caption with the title and a
// thin frame and for the move and close functions only: no window menu, no minimise, no
// maximise, no resizing.
//
// Qt writes the window's Motif hints (_MOTIF_WM_HINTS) from its window flags, but adds the
// window menu to every window that keeps the close function; these are written over Qt's as
// the window is shown, before it is mapped, when the window manager reads them. The close
// function stays so that the window manager's own ways of closing (Alt+F4, a taskbar's menu)
// reach the close path. Window managers that honour the hints show no buttons but may show a
// close button for that function; openbox keeps its buttons whatever a window asks. Elsewhere
// than on X11 this does nothing.
class CaptionHints : public QObject {
 public:
  // Watches window and is owned by it.
  explicit CaptionHints(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace kvz::ui
