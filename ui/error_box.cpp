#include "ui/error_box.h"

#include <QMessageBox>
#include <QStringList>

#include "ui/application_title.h"
#include "ui/box_frame.h"
#include "ui/capture_suspension.h"

namespace kvz::ui {
namespace {

QStringList& textsOnScreen() {
  static QStringList texts;
  return texts;
}

// A text is on screen for as long as its box's loop runs.
class TextOnScreen {
 public:
  explicit TextOnScreen(const QString& text) : text_(text) { textsOnScreen().append(text_); }
  ~TextOnScreen() { textsOnScreen().removeOne(text_); }
  TextOnScreen(const TextOnScreen&) = delete;
  TextOnScreen& operator=(const TextOnScreen&) = delete;

 private:
  QString text_;
};

}  // namespace

QString errorBoxText(const QString& message) {
  if (message.isEmpty()) return message;
  // Every character outside ASCII is a byte of 0x80 or more in Windows-1252 (or "?" when it
  // has none), so all of them come after the full stop (0x2E) just as letters do.
  const bool comesAfterFullStop = message.back().unicode() > u'.';
  return comesAfterFullStop ? message + QLatin1Char('.') : message;
}

void showErrorBox(const QString& message) {
  const QString text = errorBoxText(message);
  // Ticks go on while a box is open, so a failure that comes back at every tick (a lookup the
  // platform refuses to start) would stack one more box each second. While a box shows a text,
  // the same text is on screen already and is not opened again.
  if (textsOnScreen().contains(text)) return;
  const TextOnScreen shown(text);
  // Errors raised while the box is open are reported in boxes of their own.
  const CaptureSuspension noCapture;
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok);
  styleAsProgramBox(box);
  box.exec();
}

}  // namespace kvz::ui
