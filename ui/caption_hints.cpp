#include "ui/caption_hints.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kvz::ui {
namespace {

// The Motif window manager hints: five 32-bit values, of which the first three count here.
struct MotifWmHints {
  std::uint32_t flags;
  std::uint32_t functions;
  std::uint32_t decorations;
  std::int32_t inputMode;
  std::uint32_t status;
};
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;

void writeHints(QWidget* window) {
  // Only the xcb platform has a window manager to ask (the offscreen one may answer for X11
  // without a connection).
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const char name[] = "_MOTIF_WM_HINTS";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                            nullptr),
      &std::free);
  if (!atom) return;
  const MotifWmHints hints{kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionClose,
                           kDecorationBorder | kDecorationTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      atom->atom, atom->atom, 32, 5, &hints);
  xcb_flush(connection);
}

}  // namespace

CaptionHints::CaptionHints(QWidget* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

bool CaptionHints::eventFilter(QObject* watched, QEvent* event) {
  // The show event comes after Qt has made the native window and written its own hints, and
  // before the window is mapped.
  if (watched == window_ && event->type() == QEvent::Show) writeHints(window_);
  return false;
}

}  // namespace kvz::ui
