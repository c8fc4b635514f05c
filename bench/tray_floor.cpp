// The floor to compare the program's resource use with: the least a Qt widget program with a
// notification-area icon and a one-second timer costs (outage_bench.sh measures both alike).

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("tray floor"));
  window.setWindowTitle(QStringLiteral("tray floor"));
  window.resize(448, 636);
  window.show();

  QSystemTrayIcon tray;
  auto paint = [&tray](int tick) {
    QPixmap image(16, 16);
    image.fill(tick % 2 ? Qt::green : Qt::cyan);
    QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QStringLiteral("K"));
    tray.setIcon(QIcon(image));
  };
  paint(0);
  tray.show();

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    paint(ticks);
    window.setText(QString::number(ticks));
  });
  timer.start(1000);
  return app.exec();
}
