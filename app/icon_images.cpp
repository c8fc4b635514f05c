// kvz_icon_images [--colour COLOUR] [--scalable] DIR SIZE...: writes the program's icon, the
// tray icon's design drawn at each size, as DIR/<size>x<size>/apps/kvz.png (the hicolor theme's
// layout), and with --scalable the same design as DIR/scalable/apps/kvz.svg (the 256-pixel
// drawing as rectangles): for the package (in the waiting colour, aqua), and as the reference
// of the tray and package tests (in the colour named, e.g. lime). Runs on Qt's offscreen
// platform.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/icon_svg.h"
#include "ui/text_tray_icon.h"

namespace {

QImage drawn(const QColor& colour, int size) {
  return kvz::ui::TTextTrayIcon::render(colour, kvz::ui::TTextTrayIcon::kText, true,
                                        kvz::ui::TTextTrayIcon::kBorderColor, Qt::black, size);
}

bool writeFile(const QDir& root, const QString& folder, const QString& name,
               const QByteArray& bytes) {
  QFile file(root.filePath(folder + QLatin1Char('/') + name));
  return root.mkpath(folder) && file.open(QIODevice::WriteOnly) &&
         file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QStringList arguments = QGuiApplication::arguments();
  arguments.removeFirst();
  QColor colour(0, 255, 255);
  bool scalable = false;
  while (!arguments.isEmpty() && arguments.first().startsWith(QStringLiteral("--"))) {
    const QString option = arguments.takeFirst();
    if (option == QStringLiteral("--colour") && !arguments.isEmpty()) {
      colour = QColor::fromString(arguments.takeFirst());
    } else if (option == QStringLiteral("--scalable")) {
      scalable = true;
    } else {
      colour = QColor();
      break;
    }
  }
  if (arguments.size() < (scalable ? 1 : 2) || !colour.isValid()) {
    std::fprintf(stderr, "usage: kvz_icon_images [--colour COLOUR] [--scalable] DIR SIZE...\n");
    return 2;
  }
  const QDir root(arguments.takeFirst());
  for (const QString& argument : arguments) {
    bool isNumber = false;
    const int size = argument.toInt(&isNumber);
    if (!isNumber || size < 8) {
      std::fprintf(stderr, "kvz_icon_images: bad size %s\n", qPrintable(argument));
      return 2;
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString path = root.filePath(folder + QStringLiteral("/kvz.png"));
    if (!root.mkpath(folder) || !drawn(colour, size).save(path, "PNG")) {
      std::fprintf(stderr, "kvz_icon_images: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  // The largest size the hicolor theme lists: the most detail for the shapes to keep.
  if (scalable && !writeFile(root, QStringLiteral("scalable/apps"), QStringLiteral("kvz.svg"),
                             kvz::ui::iconSvg(drawn(colour, 256)))) {
    std::fprintf(stderr, "kvz_icon_images: cannot write %s\n",
                 qPrintable(root.filePath(QStringLiteral("scalable/apps/kvz.svg"))));
    return 1;
  }
  return 0;
}
