// A small X client for the whole-program tests, which treat the program as a black box: what a
// window manager, a tray and a person looking at the screen would do or see.
//
// Usage: kvz_e2e_x_tool pixel WINDOW X Y          "R G B" of one pixel
//        kvz_e2e_x_tool area WINDOW X Y W H       a hex fingerprint of the pixels (to tell
//                                                 whether two glyphs are the same)
//        kvz_e2e_x_tool ink WINDOW X Y W H        "LEFT TOP WIDTH HEIGHT" of the dark pixels (each
//                                                 channel below half) in that area, relative to it,
//                                                 or "none": where text is drawn, and how tall
//        kvz_e2e_x_tool save WINDOW FILE.png [X Y W H]  the window, or that part of it, as a PNG
//        kvz_e2e_x_tool clipboard                 the clipboard's text, UTF-8 (what the program
//                                                 copied when the test pressed Ctrl+C in a box)
//        kvz_e2e_x_tool clear                     empties the clipboard
//        kvz_e2e_x_tool close WINDOW              a WM_DELETE_WINDOW message, as a window manager
//                                                 sends it when the user closes the window
//        kvz_e2e_x_tool parent WINDOW             "root" or "embedded": whether the window has
//                                                 been reparented (a tray embeds its icons)
// WINDOW is an X window id (decimal as xdotool prints it, or 0x hex); 0 is the whole screen
// (the root window). X, Y are in the window's coordinates.

#include <xcb/xcb.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: kvz_e2e_x_tool pixel WINDOW X Y | area WINDOW X Y W H | ink WINDOW X Y W H | "
      "save WINDOW FILE [X Y W H] | red WINDOW|FILE.png | clipboard | clear | close WINDOW | "
      "parent WINDOW\n");
  return 2;
}

xcb_window_t windowId(const char* text) {
  return static_cast<xcb_window_t>(std::strtoul(text, nullptr, 0));
}

// Text ink: black text stays dark in every channel, where each status colour (lime, red, aqua)
// and the window's grey have at least one bright one.
bool dark(const QColor& colour) {
  return std::max({colour.red(), colour.green(), colour.blue()}) < 128;
}

QRect rectAt(char** argv, int first) {  // X Y W H from argv[first] on
  return QRect(std::atoi(argv[first]), std::atoi(argv[first + 1]), std::atoi(argv[first + 2]),
               std::atoi(argv[first + 3]));
}

// A red (an outage's span on the history's chart, plain or hatched), told from the orange of a
// time-out's mark and of the name service's spans by its hue.
bool red(const QColor& colour) {
  const int hue = colour.hsvHue();
  return (hue >= 0 && (hue <= 12 || hue >= 348)) && colour.hsvSaturation() >= 100 &&
         colour.value() >= 140;
}

// Where the red pixels are: their bounding box "X Y W H", or "none".
int printRed(const QImage& image) {
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (red(image.pixelColor(x, y))) found |= QRect(x, y, 1, 1);
  if (found.isEmpty())
    std::printf("none\n");
  else
    std::printf("%d %d %d %d\n", found.left(), found.top(), found.width(), found.height());
  return 0;
}

// The commands that look at the screen or the clipboard, through Qt on the X display.
int qtCommand(int argc, char** argv) {
  const QByteArray command = argv[1];
  const bool clipboardCommand = (command == "clipboard" || command == "clear") && argc == 2;
  const bool screenCommand =
      (command == "pixel" && argc == 5) || ((command == "area" || command == "ink") && argc == 7) ||
      (command == "save" && (argc == 4 || argc == 8)) || (command == "red" && argc == 3);
  if (!clipboardCommand && !screenCommand) return usage();
  // The tool always looks at the X display, whatever platform the test's environment names.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication application(argc, argv);

  if (command == "clipboard") {
    std::printf("%s", QGuiApplication::clipboard()->text().toUtf8().constData());
    return 0;
  }
  if (command == "clear") {
    // Taking the clipboard and leaving it: once this process ends the clipboard has no owner
    // and reads empty, so a copy of an empty box is not mistaken for the previous copy.
    QGuiApplication::clipboard()->setText(QString());
    QGuiApplication::processEvents();
    return 0;
  }

  if (command == "red" && QByteArray(argv[2]).endsWith(".png")) {
    const QImage file(QString::fromLocal8Bit(argv[2]));
    if (file.isNull()) return 1;
    return printRed(file);
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage image =
      screen != nullptr ? screen->grabWindow(windowId(argv[2])).toImage() : QImage();
  if (image.isNull()) {
    std::fprintf(stderr, "cannot grab window %s\n", argv[2]);
    return 1;
  }

  if (command == "red") return printRed(image);
  if (command == "pixel") {
    const QPoint at(std::atoi(argv[3]), std::atoi(argv[4]));
    if (!image.valid(at)) return 1;
    const QColor colour = image.pixelColor(at);
    std::printf("%d %d %d\n", colour.red(), colour.green(), colour.blue());
    return 0;
  }
  if (command == "area") {
    const QRect area = rectAt(argv, 3);
    if (!image.rect().contains(area)) return 1;
    const QImage part = image.copy(area).convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < part.height(); ++y)
      hash.addData(
          QByteArrayView(reinterpret_cast<const char*>(part.constScanLine(y)), part.width() * 4));
    std::printf("%s\n", hash.result().toHex().constData());
    return 0;
  }
  if (command == "ink") {
    const QRect area = rectAt(argv, 3);
    if (!image.rect().contains(area)) return 1;
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (dark(image.pixelColor(x, y))) ink |= QRect(x - area.left(), y - area.top(), 1, 1);
    if (ink.isEmpty())
      std::printf("none\n");
    else
      std::printf("%d %d %d %d\n", ink.left(), ink.top(), ink.width(), ink.height());
    return 0;
  }
  // save
  const QString file = QString::fromLocal8Bit(argv[3]);
  if (argc == 4) return image.save(file, "PNG") ? 0 : 1;
  return image.copy(rectAt(argv, 4) & image.rect()).save(file, "PNG") ? 0 : 1;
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
  if (std::strcmp(command, "close") == 0 && argc == 3) return closeWindow(windowId(argv[2]));
  if (std::strcmp(command, "parent") == 0 && argc == 3) return printParent(windowId(argv[2]));
  return qtCommand(argc, argv);
}
