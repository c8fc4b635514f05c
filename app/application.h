#pragma once

#include <QApplication>

namespace kvz::app {

// The application object: titled "Orvatel KVZ", standard buttons in the user's language, and
// the backstop that turns an exception escaping any event handler into the error box.
class KvzApplication : public QApplication {
 public:
  KvzApplication(int& argc, char** argv);

  // Exceptions must not unwind through Qt's event dispatch: whatever a handler lets escape is
  // caught here, reported, and the event counts as handled.
  bool notify(QObject* receiver, QEvent* event) override;

  // The application's quit (the session manager ends the program this way once the session is
  // over) stops monitoring as a close does: the stop line once, even with the window hidden,
  // where no close event reaches it. A stop line that fails keeps the program running.
  bool event(QEvent* event) override;

  // Loads Qt's own translations for the user's locale ("Oui" and "Non" on a French desktop).
  // False when none is installed for that locale.
  bool loadQtTranslations();
};

}  // namespace kvz::app
