// What a tick repaints on a shown window: the activity bar moves every second, the rest of the
// window is repainted only where something it shows has changed.

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include "tests/ui/window_fixture.h"
#include "ui/status_shape.h"

namespace kvz::ui::testing {
namespace {

// Counts the paint events each widget receives.
class PaintCounter : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int paints(const QObject* widget) const { return counts_.value(widget); }
  void clear() { counts_.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts_[watched];
    return false;
  }

 private:
  QHash<const QObject*, int> counts_;
};

class RepaintTest : public WindowTest {
 protected:
  // A shown window connected to the target for a few seconds, every paint of that done.
  void connectShownWindow() {
    probe_.setHostAddress("www.google.fr", "192.0.2.7");
    probe_.setDefaultReply(20);
    makeWindow();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    for (int second = 0; second < 3; ++second) nextSecond();
  }
  // One second later: a tick, its lookup and echo, then the repaints they asked for.
  void nextSecond() {
    clock_.advance(1'000);
    tickAndAnswer();
    deliverMessages();
  }
  PaintCounter counter_;
};

TEST_F(RepaintTest, ASteadyLineRepaintsTheActivityBarAndNeitherThePanelNorItsCounters) {
  connectShownWindow();
  ASSERT_EQ(form_->Shape1->brushColor(), QColor(0, 255, 0));
  counter_.clear();
  nextSecond();
  EXPECT_GE(counter_.paints(form_->ProgressBar1), 1);
  EXPECT_EQ(counter_.paints(form_->Shape1), 0);
  for (const QLabel* label : form_->findChildren<QLabel*>())
    EXPECT_EQ(counter_.paints(label), 0) << label->text().toStdString();
  EXPECT_EQ(counter_.paints(form_->Memo1), 0);
}

TEST_F(RepaintTest, AChangeOfStatusRepaintsThePanel) {
  connectShownWindow();
  counter_.clear();
  probe_.setDefaultNoReply();
  nextSecond();
  EXPECT_EQ(form_->Shape1->brushColor(), QColor(255, 0, 0));
  EXPECT_GE(counter_.paints(form_->Shape1), 1);
  EXPECT_GE(counter_.paints(form_->Edit1), 1);
  counter_.clear();
  probe_.setDefaultReply(20);
  nextSecond();
  EXPECT_EQ(form_->Shape1->brushColor(), QColor(0, 255, 0));
  EXPECT_GE(counter_.paints(form_->Shape1), 1);
}

}  // namespace
}  // namespace kvz::ui::testing
