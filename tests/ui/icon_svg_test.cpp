#include "ui/icon_svg.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ui/text_tray_icon.h"

namespace kvz::ui {
namespace {

// The SVG drawn by Qt's own SVG renderer (not by the code that wrote it) at `scale` times the
// image's size.
QImage drawnSvg(const QByteArray& svg, QSize size) {
  QSvgRenderer renderer(svg);
  EXPECT_TRUE(renderer.isValid());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

// Pixels that differ, with the first few named.
int differences(const QImage& actual, const QImage& expected, const std::string& what) {
  int count = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if ((actual.pixel(x, y) | 0xff000000u) != (expected.pixel(x, y) | 0xff000000u) &&
          ++count <= 5)
        ADD_FAILURE() << what << ": pixel " << x << "," << y;
  return count;
}

// An image from rows of characters, one colour each.
QImage picture(std::initializer_list<const char*> rows) {
  const int width = static_cast<int>(std::strlen(*rows.begin()));
  QImage image(width, static_cast<int>(rows.size()), QImage::Format_RGB32);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < width; ++x) {
      const char c = row[x];
      image.setPixel(x, y,
                     c == '#'   ? qRgb(0, 0, 0)
                     : c == 'r' ? qRgb(255, 0, 0)
                     : c == 'b' ? qRgb(0, 0, 255)
                                : qRgb(0, 255, 255));
    }
    ++y;
  }
  return image;
}

struct PictureCase {
  const char* name;
  QImage image;
};

class IconSvgTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(IconSvgTest, DrawnAtItsSizeAndThreeTimesItGivesThePicture) {
  const QImage& image = GetParam().image;
  const QByteArray svg = iconSvg(image);
  EXPECT_EQ(differences(drawnSvg(svg, image.size()), image, "1x"), 0) << svg.toStdString();
  EXPECT_EQ(differences(drawnSvg(svg, image.size() * 3), image.scaled(image.size() * 3), "3x"), 0)
      << svg.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, IconSvgTest,
    ::testing::Values(
        // Runs that go on for some rows, stop, start again, change width, meet at corners.
        PictureCase{"Shapes", picture({"#####.....",  //
                                       "#.........",  //
                                       "#...##..#.",  //
                                       "#...##...#",  //
                                       "....###..#",  //
                                       "##...#...#"})},
        PictureCase{"Colours", picture({"..rr..##",  //
                                        "..rr.b##",  //
                                        "rr..bb..",  //
                                        "rr..b..."})},
        // The background is the most frequent colour, here black.
        PictureCase{"DarkBackground", picture({"####", "#..#", "####", "####"})},
        PictureCase{"OneColour", picture({"...", "..."})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconSvg, OfTheIconIsTheTwoHundredAndFiftySixPixelDrawing) {
  const QImage drawn = TTextTrayIcon::render(QColor(0, 255, 255), TTextTrayIcon::kText, true,
                                             TTextTrayIcon::kBorderColor, Qt::black, 256);
  const QByteArray svg = iconSvg(drawn);
  EXPECT_EQ(differences(drawnSvg(svg, QSize(256, 256)), drawn, "256 px"), 0);
  // Rectangles, not one per pixel: the document stays a few kilobytes.
  EXPECT_LT(svg.size(), 16 * 1024);
}

}  // namespace
}  // namespace kvz::ui
