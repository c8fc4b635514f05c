#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace kvz::ui {

// The one place that decides what happens to an exception escaping a handler (a timer tick, a
// control, a menu item, a posted message): it is shown in the application's error box and the
// program carries on. Handlers never need a catch of their own for this.

using ErrorReporter = std::function<void(const QString& message)>;

// Replaces the reporter (by default the error box); tests use it to collect messages.
// Returns the previous reporter.
ErrorReporter setErrorReporter(ErrorReporter reporter);

// The message of an exception: what() read as UTF-8, or a generic text for anything that is
// not a std::exception.
QString exceptionMessage(const std::exception_ptr& exception);

// Reports a problem that is no exception (one found on another thread and handed over).
void reportError(const QString& message) noexcept;

// Reports the exception currently being handled; call inside a catch block.
void reportCurrentException() noexcept;

// Runs a handler; whatever escapes it is reported and the caller carries on.
template <typename Handler>
void runGuarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    reportCurrentException();
  }
}

// Connects a signal to a handler that takes no arguments (the signal's are dropped), run inside
// runGuarded, so no exception ever unwinds through Qt's signal delivery.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler) {
  return QObject::connect(sender, signal, context,
                          [handler = std::move(handler)](auto&&...) { runGuarded(handler); });
}

// The backstop for exceptions that escape an event handler into the application's event
// dispatch (for example a lookup answer delivered as a posted message). Called from a catch
// block. While an EscapedExceptionCapture is open, the first such exception is kept for it
// instead of being reported.
void reportEscapedEventException() noexcept;

// Keeps the first exception that escapes an event handler while pending messages are processed
// inside a handler, so it can end that handler as if it had been raised there (the tick that
// processes pending messages stops at the error and its own dispatch reports it). A modal box
// or dialog suspends it for as long as its own loop runs (ui/capture_suspension.h).
class EscapedExceptionCapture {
 public:
  EscapedExceptionCapture();
  ~EscapedExceptionCapture();
  EscapedExceptionCapture(const EscapedExceptionCapture&) = delete;
  EscapedExceptionCapture& operator=(const EscapedExceptionCapture&) = delete;

  // Throws the kept exception, if any.
  void rethrowCaptured();

 private:
  friend void reportEscapedEventException() noexcept;
  EscapedExceptionCapture* outer_;
  std::exception_ptr captured_;
};

// Processes every pending event once, then rethrows the first exception that escaped one of
// them (the probe cycle's "let pending messages run").
void processPendingMessages();

}  // namespace kvz::ui
