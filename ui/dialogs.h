#pragma once

#include <QString>

namespace kvz::ui {

// The modal boxes the window commands open. Tests give the window their own answers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // "Attention, Oui pour quitter ?" captioned "ATTENTION", Yes and No; true for Yes only.
  virtual bool confirmQuit() = 0;
  // The help text in a box captioned with the application title, one OK button.
  virtual void showHelp(const QString& text) = 0;
};

// The real boxes: application-modal, each running its own loop, so ticks and lookup answers
// go on being delivered while it is open.
Dialogs& standardDialogs();

inline const QString kQuitQuestion = QStringLiteral("Attention, Oui pour quitter ?");
inline const QString kQuitCaption = QStringLiteral("ATTENTION");

}  // namespace kvz::ui
