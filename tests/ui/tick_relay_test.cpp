// Ticks delivered from the event queue: a box or dialog opened inside a tick does not stop the
// ticks that follow, and a tick that falls due while one runs or waits comes once afterwards.

#include "ui/tick_relay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"
#include "ui/help_dialog.h"

namespace kvz::ui {
namespace {

// Closes the innermost open box or dialog.
void closeActiveModal() {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

// Emits the timer's timeout as the event dispatcher does when it falls due.
void fallDue(QTimer& timer) {
  ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection));
}

struct ModalCase {
  friend void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void()> open;  // opens the box or dialog and returns once it is closed
};

class ModalInsideATickTest : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalInsideATickTest, LaterTicksKeepComing) {
  // The real error box: the default reporter stays in place.
  QTimer timer;
  timer.setInterval(20);
  int ticks = 0;
  int ticksWhileOpen = 0;
  new TickRelay(timer, [&] {
    ++ticks;
    if (QApplication::activeModalWidget() != nullptr) {
      // A tick run by the box's own loop, nested inside the first one.
      if (++ticksWhileOpen == 5) closeActiveModal();
      return;
    }
    if (ticks == 1) GetParam().open();
  });
  // The test has failed by then; do not hang in the box. A timer of this test only.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { closeActiveModal(); });
  giveUp.start(5'000);
  timer.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (ticks < 8 && elapsed.elapsed() < 6'000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(ticksWhileOpen, 5) << "the ticks stopped while the box was open";
  EXPECT_GE(ticks, 8) << "the ticks stopped after the box was closed";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ModalInsideATickTest,
    ::testing::Values(ModalCase{"ErrorBoxOfAnErrorEscapingTheTick",
                                [] { throw std::runtime_error("Accès au fichier refusé"); }},
                      ModalCase{"QuitQuestion",
                                [] {
                                  QMessageBox box(QMessageBox::NoIcon, kQuitCaption, kQuitQuestion,
                                                  QMessageBox::Yes | QMessageBox::No);
                                  box.exec();
                                }},
                      ModalCase{"HelpDialog",
                                [] {
                                  HelpDialog dialog(QStringLiteral("aide"));
                                  dialog.exec();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickRelay, TimeoutsWhileATickWaitsBringOneTick) {
  QTimer timer;
  int ticks = 0;
  auto* relay = new TickRelay(timer, [&ticks] { ++ticks; });
  fallDue(timer);
  fallDue(timer);
  EXPECT_TRUE(relay->tickWaiting());
  EXPECT_EQ(ticks, 0) << "a tick runs from the event queue, not inside the timeout";
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(relay->tickWaiting());
}

TEST(TickRelay, ATickThatFallsDueWhileOneRunsComesOnceAfterIt) {
  QTimer timer;
  int ticks = 0;
  new TickRelay(timer, [&] {
    if (++ticks == 1) {
      fallDue(timer);
      fallDue(timer);
      EXPECT_EQ(ticks, 1) << "not run inside the running tick";
    }
  });
  fallDue(timer);
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  EXPECT_EQ(ticks, 2);
}

TEST(TickRelay, ErrorsEscapingATickAreReportedAndTheTicksGoOn) {
  QStringList reported;
  const ErrorReporter previous =
      setErrorReporter([&reported](const QString& message) { reported << message; });
  QTimer timer;
  int ticks = 0;
  new TickRelay(timer, [&ticks] {
    ++ticks;
    throw std::runtime_error("Disque plein");
  });
  for (int i = 0; i < 2; ++i) {
    fallDue(timer);
    QApplication::processEvents();
  }
  setErrorReporter(previous);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(reported,
            (QStringList{QStringLiteral("Disque plein"), QStringLiteral("Disque plein")}));
}

TEST(TickRelay, NoTickAfterTheRelayIsGone) {
  QTimer timer;
  int ticks = 0;
  auto* relay = new TickRelay(timer, [&ticks] { ++ticks; });
  fallDue(timer);
  delete relay;
  QApplication::processEvents();
  EXPECT_EQ(ticks, 0);
}

TEST(ErrorBoxOnScreen, TheSameTextIsNotOpenedAgainWhileItsBoxIsOpen) {
  // A failure that comes back at every tick while its box is open.
  int boxesOpened = 0;
  int innerCalls = 0;
  QTimer poll;
  poll.setInterval(10);
  // Relayed, so that it keeps polling inside the second box, opened from inside its own tick.
  new TickRelay(poll, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box->property("seen").isNull()) {
      box->setProperty("seen", true);
      ++boxesOpened;
    }
    if (box->text() == QStringLiteral("Disque plein.")) {
      box->reject();  // the other text's box, opened over the first one
      return;
    }
    if (innerCalls++ == 0) {
      showErrorBox(QStringLiteral("Erreur. Lookup refusé"));  // the same text: returns at once
      showErrorBox(QStringLiteral("Disque plein"));           // another text: a box of its own
    } else {
      box->reject();
    }
  });
  poll.start();
  showErrorBox(QStringLiteral("Erreur. Lookup refusé"));
  EXPECT_EQ(boxesOpened, 2);
  // Once closed, the text can be shown again.
  innerCalls = 1;
  showErrorBox(QStringLiteral("Erreur. Lookup refusé"));
  EXPECT_EQ(boxesOpened, 3);
}

}  // namespace
}  // namespace kvz::ui
