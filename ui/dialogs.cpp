#include "ui/dialogs.h"

#include <QMessageBox>

#include "ui/box_frame.h"
#include "ui/capture_suspension.h"
#include "ui/help_dialog.h"

namespace kvz::ui {
namespace {

class StandardDialogs final : public Dialogs {
 public:
  bool confirmQuit() override {
    const CaptureSuspension noCapture;
    // Owned by the application, not the window: it opens the same way while the window is
    // hidden and only the tray menu is left.
    QMessageBox box(QMessageBox::NoIcon, kQuitCaption, kQuitQuestion,
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    styleAsProgramBox(box);
    return box.exec() == QMessageBox::Yes;
  }

  void showHelp(const QString& text) override {
    const CaptureSuspension noCapture;
    HelpDialog dialog(text);
    dialog.exec();
  }
};

}  // namespace

Dialogs& standardDialogs() {
  static StandardDialogs dialogs;
  return dialogs;
}

}  // namespace kvz::ui
