// kvz_icon_images [--colour COLOUR] DIR SIZE...: writes the program's icon, the tray icon's
// design drawn at each size, as DIR/<size>x<size>/apps/kvz.png (the hicolor theme's layout):
// for the package (in the waiting colour, aqua) and as the reference of the tray tests (in the
// colour named, e.g. lime). Runs on Qt's offscreen platform.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/text_tray_icon.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QStringList arguments = QGuiApplication::arguments();
  QColor colour(0, 255, 255);
  if (arguments.size() > 2 && arguments.at(1) == QStringLiteral("--colour")) {
    colour = QColor::fromString(arguments.at(2));
    arguments.remove(1, 2);
  }
  if (arguments.size() < 3 || !colour.isValid()) {
    std::fprintf(stderr, "usage: kvz_icon_images [--colour COLOUR] DIR SIZE...\n");
    return 2;
  }
  const QDir root(arguments.at(1));
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    bool isNumber = false;
    const int size = arguments.at(i).toInt(&isNumber);
    if (!isNumber || size < 8) {
      std::fprintf(stderr, "kvz_icon_images: bad size %s\n", qPrintable(arguments.at(i)));
      return 2;
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString path = root.filePath(folder + QStringLiteral("/kvz.png"));
    const QImage image = kvz::ui::TTextTrayIcon::render(colour, QStringLiteral("KVZ"), true,
                                                        Qt::black, Qt::black, size);
    if (!root.mkpath(folder) || !image.save(path, "PNG")) {
      std::fprintf(stderr, "kvz_icon_images: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
