// kvz_icon_images DIR SIZE...: writes the program's icon, the tray icon's design in the
// waiting colour drawn at each size, as DIR/<size>x<size>/apps/kvz.png (the hicolor theme's
// layout), for the package. Run on Qt's offscreen platform at build time.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/text_tray_icon.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: kvz_icon_images DIR SIZE...\n");
    return 2;
  }
  const QDir root(arguments.at(1));
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    bool isNumber = false;
    const int size = arguments.at(i).toInt(&isNumber);
    if (!isNumber || size < 16) {
      std::fprintf(stderr, "kvz_icon_images: bad size %s\n", qPrintable(arguments.at(i)));
      return 2;
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString path = root.filePath(folder + QStringLiteral("/kvz.png"));
    const QImage image = kvz::ui::TTextTrayIcon::render(QColor(0, 255, 255), QStringLiteral("KVZ"),
                                                        true, Qt::black, Qt::black, size);
    if (!root.mkpath(folder) || !image.save(path, "PNG")) {
      std::fprintf(stderr, "kvz_icon_images: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
