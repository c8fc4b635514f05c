#pragma once

namespace kvz::ui {

class EscapedExceptionCapture;

// The innermost open EscapedExceptionCapture, or null; everything runs on the GUI thread.
// It lives apart from the capture so that the boxes can suspend it without depending on the
// reporting that shows them.
EscapedExceptionCapture* activeCapture() noexcept;
void setActiveCapture(EscapedExceptionCapture* capture) noexcept;

// While a modal box or dialog runs its own loop, whatever escapes is reported at once,
// as from the main loop.
class CaptureSuspension {
 public:
  CaptureSuspension() noexcept;
  ~CaptureSuspension();
  CaptureSuspension(const CaptureSuspension&) = delete;
  CaptureSuspension& operator=(const CaptureSuspension&) = delete;

 private:
  EscapedExceptionCapture* saved_;
};

}  // namespace kvz::ui
