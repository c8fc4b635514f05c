// Looks at another program's window on the X display, for the whole-program lab tests, which
// treat the program as a black box: the colour of one pixel, a fingerprint of a small area (to
// tell whether two glyphs are the same), a screenshot, and the clipboard's text (what the
// program copied when the test pressed Ctrl+C in one of its boxes).
//
// Usage: kvz_lab_screen_peek pixel WINDOW X Y          -> "R G B"
//        kvz_lab_screen_peek area WINDOW X Y W H       -> a hex fingerprint of the pixels
//        kvz_lab_screen_peek save WINDOW FILE.png [X Y W H] -> the window, or that part of it
//        kvz_lab_screen_peek clipboard                 -> the clipboard's text, UTF-8
//        kvz_lab_screen_peek clear                     -> empties the clipboard
// WINDOW is an X window id (decimal, as xdotool prints it; 0 is the whole screen); X, Y are in
// its coordinates.

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

namespace {

QImage grab(const char* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return screen->grabWindow(static_cast<WId>(std::strtoull(window, nullptr, 0))).toImage();
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s pixel WINDOW X Y | area WINDOW X Y W H | save WINDOW FILE [X Y W H] | "
               "clipboard | clear\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) return usage(argv[0]);
  const QByteArray command = argv[1];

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
  if (argc < 3) return usage(argv[0]);
  const QImage image = grab(argv[2]);
  if (image.isNull()) {
    std::fprintf(stderr, "cannot grab window %s\n", argv[2]);
    return 1;
  }
  if (command == "pixel" && argc == 5) {
    const QPoint at(std::atoi(argv[3]), std::atoi(argv[4]));
    if (!image.rect().contains(at)) return 1;
    const QColor colour = image.pixelColor(at);
    std::printf("%d %d %d\n", colour.red(), colour.green(), colour.blue());
    return 0;
  }
  if (command == "area" && argc == 7) {
    const QRect area(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::atoi(argv[6]));
    if (!image.rect().contains(area)) return 1;
    const QImage part = image.copy(area).convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < part.height(); ++y)
      hash.addData(
          QByteArrayView(reinterpret_cast<const char*>(part.constScanLine(y)), part.width() * 4));
    std::printf("%s\n", hash.result().toHex().constData());
    return 0;
  }
  if (command == "save" && argc == 4) return image.save(argv[3]) ? 0 : 1;
  if (command == "save" && argc == 8) {
    const QRect area =
        QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])) &
        image.rect();
    return image.copy(area).save(argv[3]) ? 0 : 1;
  }
  return usage(argv[0]);
}
