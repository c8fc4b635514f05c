/*
 * Routes exceptions that escape handlers either to the current reporter or to the innermost open
 * capture, which raises them again in the code that was processing events. Captures form a stack
 * through their outer pointers, so they must be destroyed in the reverse order of their creation.
 */
#include "ui/handler_guard.h"

#include <QCoreApplication>
#include <cstdio>

#include "ui/capture_suspension.h"
#include "ui/error_box.h"

namespace kvz::ui {
namespace {

ErrorReporter& currentReporter() {
  static ErrorReporter reporter = [](const QString& message) { showErrorBox(message); };
  return reporter;
}

void report(const QString& message) noexcept {
  try {
    // Replacing the stored function while it runs would destroy it under its own call. An empty
    // reporter drops the message.
    const ErrorReporter reporter = currentReporter();  // a copy: the reporter may be replaced
    if (reporter) reporter(message);
  } catch (...) {
    // Showing the error failed as well; there is nowhere left to show it but the terminal.
    std::fprintf(stderr, "kvz: %s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

ErrorReporter setErrorReporter(ErrorReporter reporter) {
  return std::exchange(currentReporter(), std::move(reporter));
}

// The pointer must not be null: rethrowing is the only way to learn the type, and a null one has
// undefined behaviour.
QString exceptionMessage(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Erreur inattendue");
  }
}

void reportError(const QString& message) noexcept {
  report(message);
}

void reportCurrentException() noexcept {
  report(exceptionMessage(std::current_exception()));
}

void reportEscapedEventException() noexcept {
  EscapedExceptionCapture* const capture = activeCapture();
  // A second exception, arriving while one is kept, is reported at once.
  if (capture != nullptr && !capture->captured_) {
    capture->captured_ = std::current_exception();
    return;
  }
  reportCurrentException();
}

EscapedExceptionCapture::EscapedExceptionCapture() : outer_(activeCapture()) {
  setActiveCapture(this);
}

EscapedExceptionCapture::~EscapedExceptionCapture() {
  // The outer capture is restored first, so whatever escapes while the report is on screen never
  // reaches this dying object.
  setActiveCapture(outer_);
  if (captured_) {
    // Never rethrown (the handler ended another way): report it rather than lose it.
    try {
      std::rethrow_exception(captured_);
    } catch (...) {
      reportCurrentException();
    }
  }
}

void EscapedExceptionCapture::rethrowCaptured() {
  // Emptied before the throw, otherwise the destructor, run by the unwinding, would report the
  // same exception again.
  if (captured_) std::rethrow_exception(std::exchange(captured_, nullptr));
}

void processPendingMessages() {
  EscapedExceptionCapture capture;
  QCoreApplication::processEvents();
  capture.rethrowCaptured();
}

}  // namespace kvz::ui
