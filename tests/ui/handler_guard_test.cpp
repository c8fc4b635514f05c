/*
 * Checks that an exception leaving a UI handler becomes one reported message and does not unwind
 * into the caller or the event loop. Each test replaces the error reporter with one that collects
 * messages, throws from a plain call, a signal handler or a posted event, then compares what was
 * collected. Errors from events processed inside a handler end that handler, while those outside
 * one are reported directly.
 */
#include "ui/handler_guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

namespace kvz::ui {
namespace {

class HandlerGuardTest : public ::testing::Test {
 protected:
  // setErrorReporter returns the reporter it replaces. TearDown must put that one back, because
  // the lambda holds this fixture's address.
  void SetUp() override {
    previous_ = setErrorReporter([this](const QString& message) { reported_ << message; });
  }
  void TearDown() override { setErrorReporter(previous_); }

  QStringList reported_;

 private:
  ErrorReporter previous_;
};

TEST_F(HandlerGuardTest, ReportsWhatEscapesAHandlerAndCarriesOn) {
  bool after = false;
  runGuarded([] { throw std::runtime_error("Accès au fichier refusé"); });
  after = true;
  EXPECT_TRUE(after);
  EXPECT_EQ(reported_, QStringList{QStringLiteral("Accès au fichier refusé")});
}

TEST_F(HandlerGuardTest, ReportsSomethingForExceptionsWithoutAMessage) {
  // An int has no what(), so the guard has to supply a text of its own.
  runGuarded([] { throw 42; });
  ASSERT_EQ(reported_.size(), 1);
  EXPECT_FALSE(reported_.front().isEmpty());
}

TEST_F(HandlerGuardTest, GuardsSignalHandlersAndDropsTheSignalsArguments) {
  QLineEdit box;
  int calls = 0;
  // textChanged carries the new text but the handler takes no argument. The two texts differ
  // because the signal is emitted only on a change, and the second call shows that a throw leaves
  // the connection in place.
  connectGuarded(&box, &QLineEdit::textChanged, &box, [&calls] {
    ++calls;
    throw std::runtime_error("change failed");
  });
  box.setText(QStringLiteral("a"));
  box.setText(QStringLiteral("b"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(reported_.size(), 2);
}

// An object whose event handler throws, as a posted lookup answer may.
class ThrowingReceiver : public QObject {
 public:
  int handled = 0;

 protected:
  void customEvent(QEvent*) override {
    ++handled;
    throw std::runtime_error("Disque plein");
  }
};

// The error thrown in the event comes out of processPendingMessages, skips the rest of the handler
// and is reported once by runGuarded.
TEST_F(HandlerGuardTest, PendingMessagesEndTheHandlerAtTheFirstEscapedError) {
  ThrowingReceiver receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  bool reachedAfterMessages = false;
  runGuarded([&] {
    processPendingMessages();
    reachedAfterMessages = true;
  });
  EXPECT_EQ(receiver.handled, 1);
  EXPECT_FALSE(reachedAfterMessages);
  EXPECT_EQ(reported_, QStringList{QStringLiteral("Disque plein")});
}

TEST_F(HandlerGuardTest, EventErrorsOutsideAHandlerAreReportedAtOnce) {
  ThrowingReceiver receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  EXPECT_EQ(receiver.handled, 1);
  EXPECT_EQ(reported_, QStringList{QStringLiteral("Disque plein")});
}

TEST_F(HandlerGuardTest, TimersAndPostedMessagesRunWhileAModalBoxIsOpen) {
  QTimer ticker;
  ticker.setInterval(20);
  int ticks = 0;
  ThrowingReceiver receiver;
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ATTENTION"), QStringLiteral("?"),
                  QMessageBox::Ok);
  // The box closes itself once five ticks and the posted message have been delivered in its
  // loop (or after ten seconds, which fails the test).
  QObject::connect(&ticker, &QTimer::timeout, &box, [&] {
    // Posted from inside the box's own loop, so the event can only be delivered while the box is
    // open; its error must not close the box.
    if (++ticks == 2) QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    if (ticks >= 5 && receiver.handled == 1) box.accept();
  });
  ticker.start();
  QTimer::singleShot(10'000, &box, [&box] { box.reject(); });
  EXPECT_EQ(box.exec(), QDialog::Accepted);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(receiver.handled, 1);
  EXPECT_EQ(reported_, QStringList{QStringLiteral("Disque plein")});
}

}  // namespace
}  // namespace kvz::ui
