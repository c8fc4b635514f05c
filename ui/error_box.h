#pragma once

#include <QString>

namespace kvz::ui {

// The text of the error box for an exception's message: a full stop is added when the last
// character comes after the full stop in Windows-1252 byte order (letters, digits, accented
// letters...), not after "!", ")" or a message that already ends with ".". An empty message
// stays empty.
QString errorBoxText(const QString& message);

// The application's error box: errorBoxText(message), captioned with the application title,
// the error icon and one OK button. Modal; timers and posted messages go on while it is open.
// A text already shown by an open box is not opened a second time.
void showErrorBox(const QString& message);

}  // namespace kvz::ui
