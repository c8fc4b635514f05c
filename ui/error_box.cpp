#include "ui/error_box.h"

#include <QMessageBox>

#include "ui/application_title.h"
#include "ui/box_frame.h"
#include "ui/handler_guard.h"

namespace kvz::ui {

QString errorBoxText(const QString& message) {
  if (message.isEmpty()) return message;
  // Every character outside ASCII is a byte of 0x80 or more in Windows-1252 (or "?" when it
  // has none), so all of them come after the full stop (0x2E) just as letters do.
  const bool comesAfterFullStop = message.back().unicode() > u'.';
  return comesAfterFullStop ? message + QLatin1Char('.') : message;
}

void showErrorBox(const QString& message) {
  // Errors raised while the box is open are reported in boxes of their own.
  const EscapedExceptionCapture::Suspension noCapture;
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, errorBoxText(message), QMessageBox::Ok);
  styleAsProgramBox(box);
  box.exec();
}

}  // namespace kvz::ui
