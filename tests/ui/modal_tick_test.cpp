// The window's monitoring never pauses while a box or dialog is open, wherever it was opened
// from: the error box of an outage record that cannot be written (the echo of a dotted target
// runs inside the tick), the error box of a lookup the platform refuses to start, and the help
// and Quit boxes opened by a click handled inside a tick. The real boxes run their own loops on
// the offscreen platform while the window's timer ticks every 20 ms.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTimer>
#include <functional>

#include "tests/ui/window_fixture.h"
#include "ui/error_box.h"
#include "ui/status_shape.h"
#include "ui/text_tray_icon.h"

namespace kvz::ui::testing {
namespace {

const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);

struct ModalCase {
  friend void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* target;
  bool echoes;  // the target's echoes go on behind the box, so the colours can change
  // Called at every echo with its number (from 1); opens the box or dialog, or prepares it.
  std::function<void(TForm1& form, kvz::testing::FakeProbePlatform& probe, int echo)> onEcho;
  std::function<void(TForm1& form, kvz::testing::FakeProbePlatform& probe)> prepare;
};

class ModalInsideATickWindowTest : public WindowTest,
                                   public ::testing::WithParamInterface<ModalCase> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The real boxes, not the collected messages.
    setErrorReporter([](const QString& message) { showErrorBox(message); });
  }
};

TEST_P(ModalInsideATickWindowTest, StatusKeepsChangingBehindTheBoxAndAfterIt) {
  form_ = std::make_unique<TForm1>(clock_, probe_.platform(), opener_, beeper_, standardDialogs());
  form_->show();
  int ticks = 0;
  QObject::connect(form_->ProgressBar1, &QProgressBar::valueChanged, [&ticks] { ++ticks; });
  int echoes = 0;
  probe_.setOnEchoCall([&] {
    clock_.advance(1'000);  // an echo a second, as the real timer gives them
    GetParam().onEcho(*form_, probe_, ++echoes);
  });
  if (GetParam().prepare) GetParam().prepare(*form_, probe_);
  form_->Edit2->setText(QString::fromLatin1(GetParam().target));
  form_->Button6Click();

  // Behind the open box: a cut turns the panel and the tray red, the line back turns them lime.
  enum class Step { BeforeTheBox, CutBehindTheBox, BackBehindTheBox, Closed } step{};
  int ticksAtStep = 0;
  bool sawRed = false;
  bool sawLime = false;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (elapsed.elapsed() > 8'000) {
      if (box != nullptr) box->reject();  // the test has failed; do not hang in a box
      return;
    }
    const QColor panel = form_->Shape1->brushColor();
    const bool trayAgrees = form_->TextTrayIcon1->Color() == panel;
    switch (step) {
      case Step::BeforeTheBox:
        if (box == nullptr) return;
        step = Step::CutBehindTheBox;
        ticksAtStep = ticks;
        probe_.setDefaultNoReply();
        return;
      case Step::CutBehindTheBox:
        if (ticks < ticksAtStep + 3) return;
        if (GetParam().echoes && !(panel == kRed && trayAgrees)) return;
        sawRed = panel == kRed && trayAgrees;
        step = Step::BackBehindTheBox;
        ticksAtStep = ticks;
        probe_.setDefaultReply(20);
        return;
      case Step::BackBehindTheBox:
        if (ticks < ticksAtStep + 3) return;
        if (GetParam().echoes && !(panel == kLime && trayAgrees)) return;
        sawLime = panel == kLime && trayAgrees;
        step = Step::Closed;
        ticksAtStep = ticks;
        if (box != nullptr) box->reject();
        return;
      case Step::Closed:
        // A failure that comes back at every tick opens its box again: closed at once.
        if (box != nullptr) box->reject();
        return;
    }
  });
  watcher.start();
  form_->Timer1->setInterval(20);
  form_->Timer1->start();

  while (!(step == Step::Closed && ticks >= ticksAtStep + 3) && elapsed.elapsed() < 8'000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  form_->Timer1->stop();
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();

  ASSERT_NE(step, Step::BeforeTheBox) << "no box was opened";
  EXPECT_EQ(step, Step::Closed) << "the ticks stopped while the box was open";
  EXPECT_GE(ticks, ticksAtStep + 3) << "the ticks stopped after the box was closed";
  if (GetParam().echoes) {
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawLime);
  }
}

// An outage of 12 s on the dotted target, then the line back: the record cannot be written.
void cutTwelveSecondsWithTheLogGone(TForm1&, kvz::testing::FakeProbePlatform& probe) {
  for (int i = 0; i < 12; ++i) probe.queueNoReply();
  probe.setDefaultReply(20);
  ASSERT_TRUE(QFile::remove(QStringLiteral("kvz.log")));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("kvz.log")));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ModalInsideATickWindowTest,
    ::testing::Values(ModalCase{"ErrorBoxOfAnOutageRecordThatCannotBeWritten", "192.0.2.1", true,
                                [](TForm1&, kvz::testing::FakeProbePlatform&, int) {},
                                cutTwelveSecondsWithTheLogGone},
                      ModalCase{"ErrorBoxOfALookupThatCannotStart", "line.kvz.test", false,
                                [](TForm1&, kvz::testing::FakeProbePlatform&, int) {},
                                [](TForm1&, kvz::testing::FakeProbePlatform& probe) {
                                  probe.failLookupStart(10055);
                                }},
                      ModalCase{"HelpOpenedByAClickHandledInsideATick", "192.0.2.1", true,
                                [](TForm1& form, kvz::testing::FakeProbePlatform&, int echo) {
                                  if (echo == 2) form.Button1->click();
                                },
                                nullptr},
                      ModalCase{"QuitQuestionOpenedByAClickHandledInsideATick", "192.0.2.1", true,
                                [](TForm1& form, kvz::testing::FakeProbePlatform&, int echo) {
                                  if (echo == 2) form.Button4->click();
                                },
                                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::ui::testing
