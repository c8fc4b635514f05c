// A small X client for the whole-program tests: what a window manager, a tray and a person
// looking at the screen would do or see.
//
// Usage: kvz_e2e_x_tool screenshot FILE.png   the whole screen (root window), as a PNG
//        kvz_e2e_x_tool close WINDOW          a WM_DELETE_WINDOW message, as a window manager
//                                             sends it when the user closes the window
//        kvz_e2e_x_tool parent WINDOW         "root" or "embedded": whether the window has been
//                                             reparented (a tray embeds its icons)
//        kvz_e2e_x_tool pixel X Y             "R G B" of one pixel of the screen
// WINDOW is an X window id (decimal as xdotool prints it, or 0x hex).

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int usage() {
  std::fprintf(
      stderr, "usage: kvz_e2e_x_tool screenshot FILE | close WINDOW | parent WINDOW | pixel X Y\n");
  return 2;
}

QImage grabScreen(int argc, char** argv) {
  static QGuiApplication* application = nullptr;
  if (application == nullptr) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    application = new QGuiApplication(argc, argv);
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->grabWindow(0).toImage() : QImage();
}

struct Connection {
  xcb_connection_t* connection = nullptr;
  xcb_screen_t* screen = nullptr;
  Connection() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen = it.data;
  }
  ~Connection() { xcb_disconnect(connection); }
  bool ok() const { return screen != nullptr; }

  xcb_atom_t atom(const char* name) const {
    const auto cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }
};

int closeWindow(xcb_window_t window) {
  Connection x;
  if (!x.ok()) return 1;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = x.atom("WM_PROTOCOLS");
  message.data.data32[0] = x.atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_void_cookie_t sent = xcb_send_event_checked(
      x.connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
      xcb_request_check(x.connection, sent), &std::free);
  if (error) {
    std::fprintf(stderr, "SendEvent failed: X error %d\n", error->error_code);
    return 1;
  }
  return 0;
}

int printParent(xcb_window_t window) {
  Connection x;
  if (!x.ok()) return 1;
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, window), nullptr),
      &std::free);
  if (!tree) return 1;
  std::printf("%s\n", tree->parent == x.screen->root ? "root" : "embedded");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* command = argv[1];
  if (std::strcmp(command, "screenshot") == 0 && argc == 3) {
    const QImage image = grabScreen(argc, argv);
    return !image.isNull() && image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
  }
  if (std::strcmp(command, "pixel") == 0 && argc == 4) {
    const QImage image = grabScreen(argc, argv);
    const QPoint point(std::atoi(argv[2]), std::atoi(argv[3]));
    if (!image.valid(point)) return 1;
    const QColor colour = image.pixelColor(point);
    std::printf("%d %d %d\n", colour.red(), colour.green(), colour.blue());
    return 0;
  }
  if (std::strcmp(command, "close") == 0 && argc == 3)
    return closeWindow(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)));
  if (std::strcmp(command, "parent") == 0 && argc == 3)
    return printParent(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)));
  return usage();
}
