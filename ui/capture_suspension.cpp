/*
 * Keeps one plain pointer to the active capture; a suspension clears it for its own scope and then
 * restores it, so nested suspensions must end in reverse order.
 */
#include "ui/capture_suspension.h"

namespace kvz::ui {
namespace {

EscapedExceptionCapture* innermostCapture = nullptr;

}  // namespace

EscapedExceptionCapture* activeCapture() noexcept {
  return innermostCapture;
}

void setActiveCapture(EscapedExceptionCapture* capture) noexcept {
  innermostCapture = capture;
}

CaptureSuspension::CaptureSuspension() noexcept : saved_(innermostCapture) {
  innermostCapture = nullptr;
}

CaptureSuspension::~CaptureSuspension() {
  innermostCapture = saved_;
}

}  // namespace kvz::ui
