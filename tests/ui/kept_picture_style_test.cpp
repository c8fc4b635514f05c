// The style that keeps pictures: the activity bar and the status box look exactly as the
// application's style draws them, and each picture is drawn once.

#include "ui/kept_picture_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

namespace kvz::ui::testing {
namespace {

// Two copies of a control on one window, the second with the style that keeps pictures.
template <typename Control>
class KeptPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(448, 60);
    for (Control* control : {&plain_, &kept_}) {
      control->setParent(&window_);
      control->setGeometry(0, 10, 448, 17);
    }
    style_ = new KeptPictureStyle;
    style_->setParent(&kept_);
    kept_.setStyle(style_);
  }
  bool lookTheSame() { return plain_.grab().toImage() == kept_.grab().toImage(); }

  QWidget window_;
  Control plain_;
  Control kept_;
  KeptPictureStyle* style_ = nullptr;
};

class ActivityBarTest : public KeptPictureTest<QProgressBar> {
 protected:
  void SetUp() override {
    KeptPictureTest::SetUp();
    for (QProgressBar* bar : {&plain_, &kept_}) {
      bar->setRange(0, 5);
      bar->setTextVisible(false);
    }
  }
  bool sameAt(int position) {
    plain_.setValue(position);
    kept_.setValue(position);
    return lookTheSame();
  }
};

TEST_F(ActivityBarTest, LooksExactlyAsTheApplicationStyleDrawsItAtEveryPosition) {
  for (int round = 0; round < 2; ++round)
    for (int position = 0; position <= 5; ++position)
      EXPECT_TRUE(sameAt(position)) << "position " << position << ", round " << round;
}

TEST_F(ActivityBarTest, DrawsEachPositionOnceAndCopiesItAfterwards) {
  for (int position = 0; position <= 5; ++position) ASSERT_TRUE(sameAt(position));
  const int drawn = style_->picturesDrawn();
  EXPECT_EQ(drawn, 6);
  for (int round = 0; round < 3; ++round)
    for (int position = 0; position <= 5; ++position) ASSERT_TRUE(sameAt(position));
  EXPECT_EQ(style_->picturesDrawn(), drawn);
}

TEST_F(ActivityBarTest, ADisabledBarIsDrawnAnewAndStillLooksAsTheStyleDrawsIt) {
  ASSERT_TRUE(sameAt(3));
  const int drawn = style_->picturesDrawn();
  plain_.setEnabled(false);
  kept_.setEnabled(false);
  EXPECT_TRUE(sameAt(3));
  EXPECT_EQ(style_->picturesDrawn(), drawn + 1);
}

TEST_F(ActivityBarTest, ABarWithoutARangeIsDrawnEveryTime) {
  plain_.setRange(0, 0);
  kept_.setRange(0, 0);
  kept_.grab();
  kept_.grab();
  EXPECT_EQ(style_->picturesDrawn(), 0);
}

class StatusBoxTest : public KeptPictureTest<QLineEdit> {};

TEST_F(StatusBoxTest, LooksExactlyAsTheApplicationStyleDrawsItWhateverItsText) {
  for (const QString& text : {QStringLiteral("20,00"), QStringLiteral("impossible de joindre"),
                              QStringLiteral("21,00"), QString()}) {
    plain_.setText(text);
    kept_.setText(text);
    EXPECT_TRUE(lookTheSame()) << text.toStdString();
  }
  // The panel does not depend on the text: drawn once.
  EXPECT_EQ(style_->picturesDrawn(), 1);
}

TEST_F(StatusBoxTest, ADisabledBoxIsDrawnAnewAndStillLooksAsTheStyleDrawsIt) {
  ASSERT_TRUE(lookTheSame());
  plain_.setEnabled(false);
  kept_.setEnabled(false);
  EXPECT_TRUE(lookTheSame());
  EXPECT_EQ(style_->picturesDrawn(), 2);
}

TEST_F(StatusBoxTest, ABoxInsideAnotherWidgetIsDrawnAsItComes) {
  // Its corners would blend with whatever that widget paints, not with the window's colour.
  auto* inner = new QWidget(&window_);  // the window's: it outlives the box
  kept_.setParent(inner);
  kept_.grab();
  EXPECT_EQ(style_->picturesDrawn(), 0);
}

}  // namespace
}  // namespace kvz::ui::testing
