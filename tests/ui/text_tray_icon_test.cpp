#include "ui/text_tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSignalSpy>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvz::ui {
namespace {

// Checks one image against the drawing rule, whatever the font gives: the frame intact on the
// outermost f = max(1, size / 16) pixels, a band of f pixels inside it with no text, inside
// that only the background and the text colour; the text centred, about as wide as the room
// between the bands (hinted glyphs grow by steps of a few pixels, so no pixel size need fill it
// exactly), at least 5 / 16 of the side high, and its three letters apart (three groups of
// inked columns).
void expectDrawnByTheRule(const QImage& image, int size, const QColor& colour) {
  ASSERT_EQ(image.size(), QSize(size, size));
  const int frame = std::max(1, size / 16);
  const int room = size - 4 * frame;
  const QRgb background = colour.rgb();
  const QRgb text = QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgb();

  QRect ink;
  std::vector<bool> inkedColumn(size, false);
  int wrongPixels = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xff000000u;
      const int depth = std::min({x, y, size - 1 - x, size - 1 - y});  // from the nearest edge
      if (depth < frame) {
        if (pixel != qRgb(0, 0, 0) && ++wrongPixels < 5)
          ADD_FAILURE() << size << " px: frame pixel " << x << "," << y;
        continue;
      }
      if (pixel == background) continue;
      if (pixel != text && ++wrongPixels < 5)
        ADD_FAILURE() << size << " px: neither background nor text at " << x << "," << y;
      if (depth < 2 * frame && ++wrongPixels < 5)
        ADD_FAILURE() << size << " px: text on the frame's clear band at " << x << "," << y;
      ink |= QRect(x, y, 1, 1);
      inkedColumn[x] = true;
    }
  }
  EXPECT_EQ(wrongPixels, 0) << size << " px";
  ASSERT_FALSE(ink.isEmpty()) << size << " px";
  EXPECT_LE(std::abs(ink.left() - (size - 1 - ink.right())), 1) << size << " px: not centred";
  EXPECT_LE(std::abs(ink.top() - (size - 1 - ink.bottom())), 1) << size << " px: not centred";
  EXPECT_GE(ink.width(), room * 7 / 8) << size << " px: text smaller than fits";
  EXPECT_GE(ink.height(), size * 5 / 16) << size << " px: text too low to read";
  int groups = 0;
  for (int x = ink.left(); x <= ink.right(); ++x)
    if (inkedColumn[x] && !inkedColumn[x - 1]) ++groups;
  EXPECT_EQ(groups, 3) << size << " px: the letters touch";
}

struct ColourCase {
  const char* name;
  QColor colour;
};

class TrayImageTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TrayImageTest, IsTheColourWithTheTextInsideABlackFrame) {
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
                                           SizeCase{"Double32", 64}, SizeCase{"Double48", 96},
                                           SizeCase{"Hicolor128", 128},
                                           SizeCase{"Hicolor256", 256}),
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

TEST(TrayIcon, SixteenPixelImageIsReadable) {
  // Bold Arial (Liberation Sans) narrowed: three 3 x 5 letters a column apart, a clear pixel
  // inside the 1-pixel frame. (At its natural width and half the side high, as the icon was
  // first drawn, "KVZ" is as wide as the icon: the frame hid K's stem and Z's end, and the K's
  // arm ran into the V.)
  const char* const expected[] = {
      "################",  //
      "#..............#",  //
      "#..............#",  //
      "#..............#",  //
      "#..............#",  //
      "#.#.#.#.#.###..#",  //
      "#.#.#.#.#...#..#",  //
      "#.##..#.#..#...#",  //
      "#.#.#..#..#....#",  //
      "#.#.#..#..###..#",  //
      "#..............#",  //
      "#..............#",  //
      "#..............#",  //
      "#..............#",  //
      "#..............#",  //
      "################",
  };
  const QImage image =
      TTextTrayIcon::render(Qt::green, QStringLiteral("KVZ"), true, Qt::black, Qt::black);
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x)
      row += (image.pixel(x, y) | 0xff000000u) == qRgb(0, 0, 0) ? '#' : '.';
    EXPECT_EQ(row, expected[y]) << "row " << y << "; Arial resolves to "
                                << QFontInfo(QFont(QStringLiteral("Arial"))).family().toStdString();
  }
}

TEST(TrayIcon, TextKeepsItsPlaceWithoutTheFrame) {
  // The frame is drawn over the image, not around a text laid out for it.
  for (const int size : {16, 32, 48}) {
    const QImage framed =
        TTextTrayIcon::render(Qt::red, QStringLiteral("KVZ"), true, Qt::black, Qt::black, size);
    const QImage bare =
        TTextTrayIcon::render(Qt::red, QStringLiteral("KVZ"), false, Qt::black, Qt::black, size);
    const int frame = std::max(1, size / 16);
    EXPECT_EQ(framed.copy(frame, frame, size - 2 * frame, size - 2 * frame),
              bare.copy(frame, frame, size - 2 * frame, size - 2 * frame))
        << size << " px";
    for (int x = 0; x < size; ++x)
      EXPECT_EQ(bare.pixel(x, 0) | 0xff000000u, qRgb(255, 0, 0)) << size << " px, column " << x;
  }
}

TEST(TrayIcon, NarrowedTextKeepsTheBoldFacesWeight) {
  // Bold Arial's upright strokes are a fifth of its capitals' height (0.146 / 0.716 em); narrowed
  // to three quarters and no more, the K's stem would be 0.15 of it, a regular face's look.
  for (const int size : {128, 256}) {
    const QImage image =
        TTextTrayIcon::render(Qt::green, QStringLiteral("KVZ"), true, Qt::black, Qt::black, size);
    const int inner = 2 * (size / 16);  // the frame and its clear band
    const auto isInk = [&](int x, int y) {
      return (image.pixel(x, y) | 0xff000000u) == qRgb(0, 0, 0);
    };
    int top = -1, bottom = -1;
    for (int y = inner; y < size - inner; ++y)
      for (int x = inner; x < size - inner; ++x)
        if (isInk(x, y)) {
          if (top < 0) top = y;
          bottom = y;
        }
    ASSERT_GE(top, 0) << size << " px: no text";
    const int height = bottom - top + 1;
    // The K's stem, a quarter down the text: the row's first run of ink.
    const int y = top + height / 4;
    int x = inner;
    while (x < size - inner && !isInk(x, y)) ++x;
    int stem = 0;
    while (x + stem < size - inner && isInk(x + stem, y)) ++stem;
    EXPECT_GE(stem, height * 18 / 100)
        << size << " px: stem " << stem << " for capitals " << height;
  }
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
