#include "ui/text_tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>

namespace kvz::ui {
namespace {

struct ColourCase {
  const char* name;
  QColor colour;
};

class TrayImageTest : public ::testing::TestWithParam<ColourCase> {
 protected:
  // Where the text's cell lies: x = (15 - width) div 2, y = (15 - height) div 2.
  static QRect textCell() {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(8);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("KVZ"));
    const int height = metrics.height();
    return QRect((15 - width) / 2, (15 - height) / 2, width, height);
  }
};

TEST_P(TrayImageTest, IsTheColourWithTheTextInItsCellAndABlackFrame) {
  TTextTrayIcon icon(nullptr);
  icon.setColor(GetParam().colour);
  const QImage image = icon.image();
  ASSERT_EQ(image.size(), QSize(16, 16));
  const QRgb background = GetParam().colour.rgb();
  const QRgb text = QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgb();
  const QRect cell = textCell();

  QRect ink;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xff000000u;
      const bool frame = x == 0 || y == 0 || x == 15 || y == 15;
      if (frame) {
        EXPECT_EQ(pixel, qRgb(0, 0, 0)) << "frame pixel " << x << "," << y;
        continue;
      }
      // Inside the frame: only the background and the text colour, the text inside its cell.
      if (pixel == background) continue;
      EXPECT_EQ(pixel, text) << "pixel " << x << "," << y;
      EXPECT_TRUE(cell.contains(x, y)) << "ink outside the text cell at " << x << "," << y;
      ink |= QRect(x, y, 1, 1);
    }
  }
  // The three letters leave ink across most of the cell's width and height.
  EXPECT_GE(ink.width(), 10);
  EXPECT_GE(ink.height(), 5);
  EXPECT_LE(ink.top(), cell.top() + 3);
}

INSTANTIATE_TEST_SUITE_P(StatusColours, TrayImageTest,
                         ::testing::Values(ColourCase{"Aqua", QColor(0, 255, 255)},
                                           ColourCase{"Lime", QColor(0, 255, 0)},
                                           ColourCase{"Red", QColor(255, 0, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayIcon, FollowsTheArialTextPositionFormula) {
  // Liberation Sans stands in for Arial: "KVZ" in bold 8 pixels is 16 wide and 9 high, so the
  // text starts at x = (15 - 16) div 2 = 0 (truncated towards zero) and y = 3.
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPixelSize(8);
  const QFontMetrics metrics(font);
  // fonts-liberation comes with scripts/install-deps.sh; without it the formula is not tested.
  ASSERT_EQ(metrics.horizontalAdvance(QStringLiteral("KVZ")), 16)
      << "Arial resolves to " << QFontInfo(font).family().toStdString();
  ASSERT_EQ(metrics.height(), 9);
  const QImage image =
      TTextTrayIcon::render(Qt::red, QStringLiteral("KVZ"), false, Qt::black, Qt::black);
  // Without the frame, the K's stem (after its 1-pixel side bearing at most) opens the ink at
  // the image's left edge.
  int firstInkColumn = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if ((image.pixel(x, y) | 0xff000000u) == qRgb(0, 0, 0))
        firstInkColumn = std::min(firstInkColumn, x);
  EXPECT_LE(firstInkColumn, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(image.pixel(x, y) | 0xff000000u, qRgb(255, 0, 0))
          << "above the cell " << x << "," << y;
}

TEST(TrayIcon, HandsOverANewImageWhenTheColourChangesAndOnlyThen) {
  TTextTrayIcon icon(nullptr);
  icon.setColor(Qt::green);
  const qint64 green = icon.icon().cacheKey();
  icon.setColor(QColor(0, 255, 0));  // the same colour again, as the monitor assigns it
  EXPECT_EQ(icon.icon().cacheKey(), green);
  EXPECT_EQ(icon.image().pixel(7, 1) | 0xff000000u, QColor(Qt::green).rgb());
  icon.setColor(Qt::red);
  const qint64 red = icon.icon().cacheKey();
  EXPECT_NE(red, green);
  EXPECT_EQ(icon.image().pixel(7, 1) | 0xff000000u, QColor(Qt::red).rgb());
  icon.setColor(Qt::green);  // back to a colour held before: handed over again
  EXPECT_NE(icon.icon().cacheKey(), red);
  EXPECT_EQ(icon.image().pixel(7, 1) | 0xff000000u, QColor(Qt::green).rgb());
}

TEST(TrayIcon, HasItsTooltipAndStartsAqua) {
  TTextTrayIcon icon(nullptr);
  EXPECT_EQ(icon.toolTip(), QStringLiteral("KVZ"));
  EXPECT_EQ(icon.Color(), QColor(0, 255, 255));
  EXPECT_EQ(icon.Text(), QStringLiteral("KVZ"));
}

struct ClickCase {
  const char* name;
  QSystemTrayIcon::ActivationReason reason;
  bool opens;
};

class TrayClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(TrayClickTest, OpensTheMenuForLeftAndRightClicksOnly) {
  TTextTrayIcon icon(nullptr);
  QMenu menu;
  menu.addAction(QStringLiteral("&Quitter"));
  icon.PopupMenu = &menu;
  QSignalSpy opened(&icon, &TTextTrayIcon::popupOpened);
  emit icon.activated(GetParam().reason);
  EXPECT_EQ(opened.count(), GetParam().opens ? 1 : 0);
  EXPECT_EQ(menu.isVisible(), GetParam().opens);
  menu.hide();
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TrayClickTest,
    ::testing::Values(ClickCase{"RightButton", QSystemTrayIcon::Context, true},
                      ClickCase{"LeftButton", QSystemTrayIcon::Trigger, true},
                      ClickCase{"DoubleClick", QSystemTrayIcon::DoubleClick, false},
                      ClickCase{"MiddleButton", QSystemTrayIcon::MiddleClick, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::ui
