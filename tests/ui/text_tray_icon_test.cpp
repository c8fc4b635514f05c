#include "ui/text_tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSignalSpy>
#include <algorithm>

namespace kvz::ui {
namespace {

// Where the text's cell lies in a square of side `size`: the text in bold Arial of height
// size / 2 at x = (size - 1 - width) div 2, y = (size - 1 - height) div 2.
QRect textCell(int size) {
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPixelSize(size / 2);
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("KVZ"));
  const int height = metrics.height();
  return QRect((size - 1 - width) / 2, (size - 1 - height) / 2, width, height);
}

// Checks one image against the drawing rule: the frame on the outermost max(1, size / 16)
// pixels, inside it only the background and the text colour, the text inside its cell and
// filling most of it.
void expectDrawnByTheRule(const QImage& image, int size, const QColor& colour) {
  ASSERT_EQ(image.size(), QSize(size, size));
  const int frameWidth = std::max(1, size / 16);
  const QRgb background = colour.rgb();
  const QRgb text = QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgb();
  const QRect cell = textCell(size);

  QRect ink;
  int wrongPixels = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xff000000u;
      const bool frame =
          x < frameWidth || y < frameWidth || x >= size - frameWidth || y >= size - frameWidth;
      if (frame) {
        if (pixel != qRgb(0, 0, 0) && ++wrongPixels < 5)
          ADD_FAILURE() << size << " px: frame pixel " << x << "," << y;
        continue;
      }
      if (pixel == background) continue;
      if (pixel != text && ++wrongPixels < 5)
        ADD_FAILURE() << size << " px: neither background nor text at " << x << "," << y;
      if (!cell.contains(x, y) && ++wrongPixels < 5)
        ADD_FAILURE() << size << " px: ink outside the text cell at " << x << "," << y;
      ink |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_EQ(wrongPixels, 0) << size << " px";
  // The three letters leave ink across most of the cell's width and height: a 16-pixel image
  // scaled up would leave the same 10 x 5 shape, only blurred or blocky.
  EXPECT_GE(ink.width(), size * 10 / 16) << size << " px";
  EXPECT_GE(ink.height(), size * 5 / 16) << size << " px";
  EXPECT_LE(ink.top(), cell.top() + size * 3 / 16) << size << " px";
}

struct ColourCase {
  const char* name;
  QColor colour;
};

class TrayImageTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TrayImageTest, IsTheColourWithTheTextInItsCellAndABlackFrame) {
  TTextTrayIcon icon(nullptr);
  icon.setColor(GetParam().colour);
  expectDrawnByTheRule(icon.image(), 16, GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(StatusColours, TrayImageTest,
                         ::testing::Values(ColourCase{"Aqua", QColor(0, 255, 255)},
                                           ColourCase{"Lime", QColor(0, 255, 0)},
                                           ColourCase{"Red", QColor(255, 0, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  int size;
};

class TraySizeTest : public ::testing::TestWithParam<SizeCase> {};

// What the tray gets when it asks the icon for a size: the design drawn at that size.
TEST_P(TraySizeTest, IconAtTheTraysSizeIsDrawnByTheSameRule) {
  TTextTrayIcon icon(nullptr);
  icon.setColor(Qt::red);
  const int size = GetParam().size;
  const QPixmap pixmap = icon.icon().pixmap(QSize(size, size));
  expectDrawnByTheRule(pixmap.toImage(), size, QColor(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(TraySizes, TraySizeTest,
                         ::testing::Values(SizeCase{"Standard16", 16}, SizeCase{"Panel22", 22},
                                           SizeCase{"Panel24", 24}, SizeCase{"Large32", 32},
                                           SizeCase{"Large48", 48}, SizeCase{"Double22", 44},
                                           SizeCase{"Double32", 64}, SizeCase{"Double48", 96}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayIcon, PaintedIntoAnOblongTraySlotIsTheSquareOfItsShorterSideCentred) {
  // An XEmbed tray gives the icon a window of its own shape, here 22 x 14.
  TTextTrayIcon icon(nullptr);
  icon.setColor(Qt::green);
  QImage slot(22, 14, QImage::Format_RGB32);
  slot.fill(Qt::white);
  {
    QPainter painter(&slot);
    icon.icon().paint(&painter, slot.rect());
  }
  const QImage drawn = TTextTrayIcon::render(
      Qt::green, QStringLiteral("KVZ"), true, Qt::black,
      QApplication::palette().color(QPalette::Active, QPalette::WindowText), 14);
  int differing = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x)
      if ((slot.pixel(4 + x, y) | 0xff000000u) != (drawn.pixel(x, y) | 0xff000000u) &&
          ++differing < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " differs from the design at 14 pixels";
  EXPECT_EQ(differing, 0);
  for (int y = 0; y < 14; ++y) {
    EXPECT_EQ(slot.pixel(3, y) | 0xff000000u, qRgb(255, 255, 255));
    EXPECT_EQ(slot.pixel(18, y) | 0xff000000u, qRgb(255, 255, 255));
  }
}

TEST(TrayIcon, OnADoubleDensityScreenIsDrawnWithTwiceThePixels) {
  TTextTrayIcon icon(nullptr);
  const QPixmap pixmap = icon.icon().pixmap(QSize(22, 22), 2.0);
  EXPECT_EQ(pixmap.size(), QSize(44, 44));
  EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
  expectDrawnByTheRule(pixmap.toImage(), 44, QColor(0, 255, 255));
}

TEST(TrayIcon, SixteenPixelImageKeepsItsOnePixelFrameAndEightPixelText) {
  // The 16 x 16 drawing as it always was: a 1-pixel frame drawn as a rectangle outline, and the
  // text placed from 15, not 16.
  const QImage image =
      TTextTrayIcon::render(Qt::green, QStringLiteral("KVZ"), true, Qt::black, Qt::black);
  QImage expected(16, 16, QImage::Format_RGB32);
  expected.fill(Qt::green);
  {
    QPainter painter(&expected);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(8);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    painter.drawText((15 - metrics.horizontalAdvance(QStringLiteral("KVZ"))) / 2,
                     (15 - metrics.height()) / 2 + metrics.ascent(), QStringLiteral("KVZ"));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, 15, 15);
  }
  EXPECT_EQ(image, expected);
}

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
  ASSERT_NE(icon.systemTrayIcon(), nullptr);
  emit icon.systemTrayIcon()->activated(GetParam().reason);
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
