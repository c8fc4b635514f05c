// The activity bar's style: the bar looks exactly as the application's style draws it, and each
// picture is drawn once.

#include "ui/activity_bar_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProgressBar>
#include <QWidget>
#include <memory>

namespace kvz::ui::testing {
namespace {

// Compares two bars of the same size and range, one drawn by the application's style and one
// through ActivityBarStyle, by grabbing both as images.
class ActivityBarStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(448, 40);
    for (QProgressBar* bar : {&plain_, &kept_}) {
      bar->setParent(&window_);
      bar->setGeometry(0, 10, 448, 17);
      bar->setRange(0, 5);
      bar->setTextVisible(false);
    }
    style_ = new ActivityBarStyle;
    // QWidget::setStyle does not take ownership, so the bar is made the style's parent and deletes
    // it.
    style_->setParent(&kept_);
    kept_.setStyle(style_);
  }
  // The same position on both bars; true when they look the same.
  bool sameAt(int position) {
    plain_.setValue(position);
    kept_.setValue(position);
    return plain_.grab().toImage() == kept_.grab().toImage();
  }

  // Declared before the bars so that it is destroyed after them: a widget deletes the children it
  // still has, and these children are members, not heap objects.
  QWidget window_;
  QProgressBar plain_;
  QProgressBar kept_;
  ActivityBarStyle* style_ = nullptr;
};

TEST_F(ActivityBarStyleTest, LooksExactlyAsTheApplicationStyleDrawsItAtEveryPosition) {
  for (int round = 0; round < 2; ++round)
    for (int position = 0; position <= 5; ++position)
      EXPECT_TRUE(sameAt(position)) << "position " << position << ", round " << round;
}

// Positions 0 to 5 give six pictures; the 18 grabs of the kept bar that follow must add none.
TEST_F(ActivityBarStyleTest, DrawsEachPositionOnceAndCopiesItAfterwards) {
  for (int position = 0; position <= 5; ++position) ASSERT_TRUE(sameAt(position));
  const int drawn = style_->picturesDrawn();
  EXPECT_EQ(drawn, 6);
  for (int round = 0; round < 3; ++round)
    for (int position = 0; position <= 5; ++position) ASSERT_TRUE(sameAt(position));
  EXPECT_EQ(style_->picturesDrawn(), drawn);
}

TEST_F(ActivityBarStyleTest, ADisabledBarIsDrawnAnewAndStillLooksAsTheStyleDrawsIt) {
  ASSERT_TRUE(sameAt(3));
  const int drawn = style_->picturesDrawn();
  plain_.setEnabled(false);
  kept_.setEnabled(false);
  EXPECT_TRUE(sameAt(3));
  EXPECT_EQ(style_->picturesDrawn(), drawn + 1);
}

// With minimum and maximum both 0, Qt shows a busy indicator, which has no position to keep a
// picture for; such drawing leaves the count at 0.
TEST_F(ActivityBarStyleTest, ABarWithoutARangeIsDrawnEveryTime) {
  plain_.setRange(0, 0);
  kept_.setRange(0, 0);
  kept_.grab();
  kept_.grab();
  EXPECT_EQ(style_->picturesDrawn(), 0);
}

}  // namespace
}  // namespace kvz::ui::testing
