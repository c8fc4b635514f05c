// The real boxes, inspected while they are open and closed by the test.

#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "ui/error_box.h"
#include "ui/help_dialog.h"
#include "ui/help_text.h"

namespace kvz::ui {
namespace {

// Runs check on the modal box once it is open (from inside its own loop).
void whenBoxOpens(std::function<void(QWidget*)> check) {
  // Must be called before the box opens, because opening it blocks the caller; the timer then
  // fires from the box's own loop. It lives on the heap as this function returns long before that.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, check] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible()) return;
    // Stopped before check runs, so that events handled during the check cannot start it a second
    // time. The timer is in the middle of its own signal, hence deleteLater rather than delete.
    poll->stop();
    poll->deleteLater();
    check(box);
  });
  poll->start();
}

TEST(ErrorBox, IsCaptionedWithTheTitleWithTheErrorIconAndOneOkButton) {
  // A failed ASSERT inside the lambda leaves only the lambda. This flag, set after the last check,
  // shows the test that all of them were reached.
  bool seen = false;
  whenBoxOpens([&seen](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Orvatel KVZ"));
    EXPECT_EQ(box->text(), QStringLiteral("Accès au fichier refusé."));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    seen = true;
    // Closes the box, which lets the blocked showErrorBox call return.
    box->buttons().front()->click();
  });
  // The message is passed without its full stop; the text expected above has one, so the box has
  // to add it.
  showErrorBox(QStringLiteral("Accès au fichier refusé"));
  EXPECT_TRUE(seen);
}

struct AnswerCase {
  const char* name;
  QMessageBox::StandardButton answer;
  bool quits;
};

class QuitQuestionTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(QuitQuestionTest, AsksWithYesAndNoAndQuitsOnYesOnly) {
  whenBoxOpens([](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("ATTENTION"));
    EXPECT_EQ(box->text(), QStringLiteral("Attention, Oui pour quitter ?"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // Text buttons, whatever the desktop style adds; a caption without minimise or maximise.
    for (QAbstractButton* button : box->buttons()) EXPECT_TRUE(button->icon().isNull());
    EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The horizontal and vertical distances are added up and may reach 4 pixels: 2 and 2 pass, 3
    // and 2 do not.
    EXPECT_LE((box->frameGeometry().center() - screen.center()).manhattanLength(), 4);
    box->button(GetParam().answer)->click();
  });
  // Blocks until the lambda above has clicked the button of this case, then gives the answer to
  // compare.
  EXPECT_EQ(standardDialogs().confirmQuit(), GetParam().quits);
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitQuestionTest,
                         ::testing::Values(AnswerCase{"Yes", QMessageBox::Yes, true},
                                           AnswerCase{"No", QMessageBox::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelpDialog, WrapsTheTextToHalfTheScreenAndCentresIt) {
  HelpDialog dialog(helpText());
  dialog.show();
  QApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orvatel KVZ"));
  EXPECT_TRUE(dialog.textLabel()->wordWrap());
  // The help's longest lines are wider than half the screen: the text takes all of that
  // width, not the narrower one a label picks for itself.
  int widest = 0;
  for (const QString& line : helpText().split(QStringLiteral("\r\n")))
    widest = std::max(widest, dialog.textLabel()->fontMetrics().horizontalAdvance(line));
  // A precondition: if every line fitted into half the screen, the width check that follows would
  // not show that the text is stretched to it.
  ASSERT_GT(widest, screen.width() / 2);
  EXPECT_EQ(dialog.textLabel()->width(), screen.width() / 2);
  // The help text separates its lines with "\r\n", while the label must hold "\n" alone.
  EXPECT_TRUE(
      dialog.textLabel()->text().startsWith(QStringLiteral("K.V.Z. version 4. Orvatel\n\n")));
  EXPECT_FALSE(dialog.textLabel()->text().contains(u'\r'));
  EXPECT_LE((dialog.frameGeometry().center() - screen.center()).manhattanLength(), 4);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_EQ(buttons->buttons().size(), 1);
  EXPECT_EQ(buttons->buttons().front()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(buttons->buttons().front()->icon().isNull());
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
}

TEST(HelpDialog, KeepsAShortTextToItsOwnWidth) {
  // The dialog is never shown, so the label's width must already be settled by the constructor.
  // The expected width is that of the longer line by itself; measuring both lines as one would
  // give more.
  HelpDialog dialog(QStringLiteral("Court.\r\nDeux lignes."));
  const int widest =
      dialog.textLabel()->fontMetrics().horizontalAdvance(QStringLiteral("Deux lignes."));
  EXPECT_EQ(dialog.textLabel()->width(), widest);
}

struct CloseKeyCase {
  const char* name;
  Qt::Key key;
};

class HelpDialogKeyTest : public ::testing::TestWithParam<CloseKeyCase> {};

TEST_P(HelpDialogKeyTest, ClosesWithTheKey) {
  HelpDialog dialog(helpText());
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  // In a QDialog, Escape rejects and Return clicks the default button; both end with the dialog
  // hidden.
  QTest::keyClick(&dialog, GetParam().key);
  EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpDialogKeyTest,
                         ::testing::Values(CloseKeyCase{"Enter", Qt::Key_Return},
                                           CloseKeyCase{"Escape", Qt::Key_Escape}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ticker is started before the help opens, and showHelp blocks, so further ticks can only come
// from the dialog's own event loop.
TEST(HelpDialog, TicksGoOnWhileItIsOpen) {
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start();
  bool closedByTicks = false;
  whenBoxOpens([&](QWidget* widget) {
    auto* dialog = static_cast<QDialog*>(widget);
    // Five ticks inside the dialog's own loop close it; ten seconds without them fail the test.
    QObject::connect(&ticker, &QTimer::timeout, dialog, [&ticks, &closedByTicks, dialog] {
      // The counting connection was made first and runs first, so the fifth tick is already
      // included here. At 20 ms a tick, the dialog closes after about 100 ms.
      if (ticks < 5) return;
      closedByTicks = true;
      dialog->accept();
    });
    // The dialog is the context object, so this timer does nothing once the dialog is gone.
    // Rejecting leaves closedByTicks false, which turns a hang into a failed test.
    QTimer::singleShot(10'000, dialog, [dialog] { dialog->reject(); });
  });
  standardDialogs().showHelp(helpText());
  EXPECT_TRUE(closedByTicks);
  EXPECT_GE(ticks, 5);
}

}  // namespace
}  // namespace kvz::ui
