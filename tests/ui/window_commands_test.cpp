// The commands behind the buttons, the target box, the check box and the tray menu.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <functional>

#include "monitor/outcome_evaluator.h"
#include "tests/ui/window_fixture.h"
#include "ui/help_text.h"
#include "ui/presets.h"
#include "ui/status_shape.h"
#include "ui/text_tray_icon.h"

namespace kvz::ui::testing {
namespace {

// Colours expected on Shape1 and the tray icon: aqua before the first outcome, lime after an
// answered echo, red after a lost one.
const QColor kAqua(0, 255, 255);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

class WindowCommandsTest : public WindowTest {};

// Setting the text is enough to show Button6. The click trims the text, makes it the target and
// hides the button again, so a visible Button6 means the box holds something not yet applied.
TEST_F(WindowCommandsTest, ApplyStoresTheTargetWithoutSurroundingBlanks) {
  makeWindow();
  form_->Edit2->setText(QStringLiteral(" 192.168.1.1 "));
  EXPECT_FALSE(form_->Button6->isHidden());
  form_->Button6->click();
  EXPECT_EQ(form_->PingTarget(), QStringLiteral("192.168.1.1"));
  EXPECT_TRUE(form_->Button6->isHidden());
}

// Both names have an address of their own in the fake, so the echo destination tells which target
// was really probed, not just which name was looked up.
TEST_F(WindowCommandsTest, TypingShowsApplyButTheOldTargetIsWatchedUntilApplied) {
  probe_.setHostAddress("first.example", "192.0.2.1");
  probe_.setHostAddress("first.examplex", "192.0.2.2");
  makeWindow();
  form_->Edit2->setText(QStringLiteral("first.example"));
  form_->Button6->click();
  tickAndAnswer();
  EXPECT_EQ(probe_.lastLookupName(), "first.example");

  // End puts the caret after the last letter, so that the typed x gives exactly "first.examplex",
  // the second name known to the fake.
  QTest::keyClick(form_->Edit2, Qt::Key_End);
  QTest::keyClicks(form_->Edit2, QStringLiteral("x"));
  EXPECT_FALSE(form_->Button6->isHidden());
  tickAndAnswer();
  EXPECT_EQ(probe_.lastLookupName(), "first.example");
  EXPECT_EQ(probe_.lastEchoDestination(), "192.0.2.1");

  form_->Button6->click();
  tickAndAnswer();
  EXPECT_EQ(probe_.lastLookupName(), "first.examplex");
  EXPECT_EQ(probe_.lastEchoDestination(), "192.0.2.2");
}

// QLineEdit emits textChanged only when the text differs, so writing back the same text must not
// make Button6 appear.
TEST_F(WindowCommandsTest, SettingTheSameTextIsNoChange) {
  makeWindow();
  ASSERT_TRUE(form_->Button6->isHidden());
  form_->Edit2->setText(form_->Edit2->text());
  EXPECT_TRUE(form_->Button6->isHidden());
}

// The button is reached through a function because the cases are built before any window exists;
// each test applies it to its own form.
struct PresetCase {
  const char* name;
  std::function<QPushButton*(TForm1&)> button;
  QString target;
};

// WindowTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PresetTest : public WindowTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, SetsTheTargetAndLeavesApplyHidden) {
  makeWindow();
  // Leaves an unapplied edit in the box, which the preset must replace and not merely leave
  // pending.
  form_->Edit2->setText(QStringLiteral("typed but not applied"));
  GetParam().button(*form_)->click();
  EXPECT_EQ(form_->Edit2->text(), GetParam().target);
  EXPECT_EQ(form_->PingTarget(), GetParam().target);
  EXPECT_TRUE(form_->Button6->isHidden());
  // Again, when the box already holds the preset (no change of text): still applied.
  form_->Button6->show();
  // The text is already the preset's, so no change signal will come. Button6 was shown by hand
  // above: the click itself has to apply the target and hide it.
  GetParam().button(*form_)->click();
  EXPECT_EQ(form_->PingTarget(), GetParam().target);
  EXPECT_TRUE(form_->Button6->isHidden());
}

// Builds a case from one button name: KVZ_PRESET(Button7, ...) is named "Button7" and its function
// returns f.Button7, so the reported name cannot drift from the button clicked.
#define KVZ_PRESET(name, target)                                     \
  PresetCase {                                                       \
#name, [](TForm1 & f) { return f.name; }, QStringLiteral(target) \
  }

INSTANTIATE_TEST_SUITE_P(
    Buttons, PresetTest,
    ::testing::Values(KVZ_PRESET(Button7, "www.google.fr"),
                      KVZ_PRESET(Button8, "rpc.pingomatic.com"),
                      KVZ_PRESET(Button12, "www.battle.net"),
                      KVZ_PRESET(Button13, "www.ubisoft.com"), KVZ_PRESET(Button9, "LocalHost"),
                      KVZ_PRESET(Button10, "192.168.1.1"), KVZ_PRESET(Button11, "192.168.1.254"),
                      KVZ_PRESET(Button14, "8.8.8.8"), KVZ_PRESET(Button15, "1.1.1.1")),
    [](const auto& info) { return std::string(info.param.name); });

#undef KVZ_PRESET

// Compares with the caption of Button7 instead of a literal: the caption, the text in the box and
// the name looked up at the first tick must all agree.
TEST_F(WindowCommandsTest, TheFirstWatchedTargetIsTheFirstPresetsCaption) {
  makeWindow();
  EXPECT_EQ(form_->PingTarget(), form_->Button7->text());
  EXPECT_EQ(form_->Edit2->text(), form_->Button7->text());
  tickAndAnswer();
  EXPECT_EQ(QString::fromStdString(probe_.lastLookupName()), form_->Button7->text());
}

TEST_F(WindowCommandsTest, ResetWhileConnectedKeepsTotalsAndStatusAndEmptiesTheList) {
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  makeWindow();
  // Connected, then 25 seconds without replies, then back: one outage over 10 seconds.
  tickAndAnswer();
  probe_.setDefaultNoReply();
  // The clock moves before each tick, so the losses fall at seconds 1 to 25 and the reply at
  // second 26. The outage thus lasts 25 seconds from its first loss, well over the 10 needed.
  for (int second = 0; second < 25; ++second) {
    clock_.advance(1'000);
    tickAndAnswer();
  }
  probe_.setDefaultReply(20);
  clock_.advance(1'000);
  tickAndAnswer();
  ASSERT_EQ(form_->Label3->text(), QStringLiteral("1"));
  ASSERT_EQ(form_->Label5->text(), QStringLiteral("1"));
  ASSERT_EQ(form_->Label9->text(), QStringLiteral("1"));
  ASSERT_EQ(form_->Shape1->brushColor(), kLime);
  // Kept to compare after the reset, which must leave the status text as it is until the next
  // outcome.
  const QString status = form_->Edit1->text();

  form_->Button2->click();
  EXPECT_EQ(form_->Label3->text(), QStringLiteral("0"));
  EXPECT_EQ(form_->Label7->text(), QStringLiteral("0"));
  EXPECT_EQ(form_->Label5->text(), QStringLiteral("1"));
  EXPECT_EQ(form_->Label9->text(), QStringLiteral("1"));
  EXPECT_EQ(form_->Shape1->brushColor(), kLime);
  EXPECT_EQ(form_->TextTrayIcon1->Color(), kLime);
  EXPECT_EQ(form_->Edit1->text(), status);
  EXPECT_TRUE(form_->Memo1->toPlainText().isEmpty());
  // The evaluator's own count is checked besides the labels: if only the labels were cleared, the
  // next disconnection would show 2 instead of 1.
  EXPECT_EQ(form_->evaluator().state().DisconnectionCount, 0);
  EXPECT_EQ(form_->evaluator().state().SessionCount, 1);

  // The next change starts a fresh list.
  probe_.setDefaultNoReply();
  clock_.advance(1'000);
  tickAndAnswer();
  // Each event line ends with a newline, so a plain split of one line would give two parts, the
  // second empty. Skipping empty parts makes the size the number of events.
  const QStringList lines = form_->Memo1->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Déconnexion ")));
}

// The beep belongs to each lost echo, not to the change of status: the third tick beeps again
// although the panel is already red. Muting must stop the sound only, so the colour is still
// checked while muted.
TEST_F(WindowCommandsTest, MuteSilencesTheLostEchoBeep) {
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  probe_.setDefaultNoReply();
  makeWindow();
  tickAndAnswer();
  EXPECT_EQ(beeper_.beeps, 1);
  form_->Checksilent->click();
  ASSERT_TRUE(form_->Checksilent->isChecked());
  tickAndAnswer();
  EXPECT_EQ(beeper_.beeps, 1);
  EXPECT_EQ(form_->Shape1->brushColor(), kRed);
  form_->Checksilent->click();
  tickAndAnswer();
  EXPECT_EQ(beeper_.beeps, 2);
}

TEST_F(WindowCommandsTest, FallsBackToTheDisplayBellWhenTheSoundCannotPlay) {
  makeWindow();
  // The fake still counts the call but returns false, which is how a Beeper says that it could not
  // play.
  beeper_.plays = false;
  form_->beep();  // the display's bell rings instead; nothing escapes
  EXPECT_EQ(beeper_.beeps, 1);
  EXPECT_TRUE(errors_.isEmpty());
}

// The fake records the text and returns at once. Comparing the whole list also catches a help text
// shown twice.
TEST_F(WindowCommandsTest, HelpShowsTheHelpTextWhileMonitoringGoesOn) {
  makeWindow();
  form_->Button1->click();
  EXPECT_EQ(dialogs_.helpTexts, QStringList{helpText()});
}

// Both lists are compared in full, so an empty one is a check too: a command for the log must open
// no web page, and the reverse.
struct OpenerCase {
  const char* name;
  std::function<void(TForm1&)> command;
  std::vector<std::string> textFiles;
  std::vector<std::string> webPages;
};

class OpenerTest : public WindowTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(OpenerTest, HandsOverExactlyTheExpectedArgument) {
  makeWindow();
  GetParam().command(*form_);
  EXPECT_EQ(opener_.textFiles, GetParam().textFiles);
  EXPECT_EQ(opener_.webPages, GetParam().webPages);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OpenerTest,
    ::testing::Values(
        OpenerCase{"LogFileButton", [](TForm1& f) { f.Button3->click(); }, {"kvz.log"}, {}},
        OpenerCase{
            "LogFileMenu", [](TForm1& f) { f.Voirlefichierdelog1->trigger(); }, {"kvz.log"}, {}},
        OpenerCase{"WebSiteButton",
                   [](TForm1& f) { f.Button16->click(); },
                   {},
                   {"https://www.orvatel.fr/kvz/"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HideCase {
  const char* name;
  std::function<void(TForm1&)> hide;
  bool trayAvailable;
};

class HideRestoreTest : public WindowTest, public ::testing::WithParamInterface<HideCase> {};

// Takes the window through hiding, one tick while hidden, and restoring. The tick in the middle
// shows that the probe cycle and the icon do not depend on the window being visible.
TEST_P(HideRestoreTest, HidesWhileTheIconKeepsChangingAndRestoresInPlace) {
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  makeWindow();
  // Replaces the check of the real desktop, so both outcomes can be tested on any machine. The
  // lambda needs no capture because GetParam is static.
  form_->setTrayAvailabilityCheck([] { return GetParam().trayAvailable; });
  form_->show();
  form_->move(40, 50);
  // Read back after the move because the platform may adjust the position asked for; restoring is
  // compared with where the window really was.
  const QPoint place = form_->pos();

  GetParam().hide(*form_);
  if (GetParam().trayAvailable) {
    EXPECT_FALSE(form_->isVisible());
  } else {
    // Without a notification area the window is minimised, never lost.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->isMinimized());
  }
  EXPECT_TRUE(form_->Rduire1->isChecked());
  EXPECT_FALSE(form_->Restaurer1->isChecked());

  tickAndAnswer();
  EXPECT_EQ(form_->TextTrayIcon1->Color(), kLime);
  // QColor::rgb() has full alpha, while the icon's pixel may not. Setting the alpha bits compares
  // the colour alone: 0x0000ff00 becomes 0xff00ff00, the value of lime.
  EXPECT_EQ(form_->TextTrayIcon1->image().pixel(7, 1) | 0xff000000u, kLime.rgb());

  form_->Restaurer1->trigger();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->isMinimized());
  EXPECT_EQ(form_->pos(), place);
  EXPECT_FALSE(form_->Rduire1->isChecked());
  EXPECT_TRUE(form_->Restaurer1->isChecked());
  EXPECT_EQ(form_->Shape1->brushColor(), kLime);
}

// The menu entry and the button are each tried with and without a tray, since both must fall back
// to minimising.
INSTANTIATE_TEST_SUITE_P(
    Ways, HideRestoreTest,
    ::testing::Values(HideCase{"MenuWithTray", [](TForm1& f) { f.Rduire1->trigger(); }, true},
                      HideCase{"ButtonWithTray", [](TForm1& f) { f.Button5->click(); }, true},
                      HideCase{"MenuWithoutTray", [](TForm1& f) { f.Rduire1->trigger(); }, false},
                      HideCase{"ButtonWithoutTray", [](TForm1& f) { f.Button5->click(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The window was never hidden here, so restoring must not move it; only the two check marks have
// to end up in the restored state.
TEST_F(WindowCommandsTest, RestoringAVisibleWindowChangesOnlyTheCheckMarks) {
  makeWindow();
  form_->show();
  form_->move(40, 50);
  form_->Restaurer1->trigger();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(form_->pos(), QPoint(40, 50));
  EXPECT_FALSE(form_->Rduire1->isChecked());
  EXPECT_TRUE(form_->Restaurer1->isChecked());
}

struct BadTargetCase {
  const char* name;
  QString typed;
};

class BadTargetTest : public WindowTest, public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(BadTargetTest, NeverStopsTheMonitor) {
  makeWindow();
  form_->Edit2->setText(GetParam().typed);
  form_->Button6->click();
  for (int second = 0; second < 3; ++second) {
    clock_.advance(1'000);
    tickAndAnswer();
  }
  // Still ticking: the activity bar moved once a second, and the status is one of the
  // monitor's texts in a status colour.
  EXPECT_EQ(form_->ProgressBar1->value(), 2);
  EXPECT_FALSE(form_->Edit1->text().isEmpty());
  const QColor status = form_->Shape1->brushColor();
  // Either colour will do, since the outcome depends on the target. Aqua would mean that three
  // ticks brought no outcome at all.
  EXPECT_TRUE(status == kRed || status == kLime) << status.name().toStdString();
  // The window still answers its commands.
  form_->Button7->click();
  EXPECT_EQ(form_->PingTarget(), kDefaultTarget);
}

// The long name has 303 characters, beyond the 253 a DNS name may have. In the control characters
// case each hex escape ends at the next character, as neither a dot nor g is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Typed, BadTargetTest,
    ::testing::Values(BadTargetCase{"Empty", QString()},
                      BadTargetCase{"BlanksOnly", QStringLiteral("    ")},
                      BadTargetCase{"VeryLongName", QString(300, u'a') + QStringLiteral(".fr")},
                      BadTargetCase{"ControlCharacters",
                                    QString::fromUtf16(u"www\x01.goo\x1bgle.fr")},
                      BadTargetCase{"NonAsciiLetters", QStringLiteral("hôte-café.fr")},
                      BadTargetCase{"Broadcast", QStringLiteral("255.255.255.255")},
                      BadTargetCase{"AnyAddress", QStringLiteral("0.0.0.0")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowCommandsTest, EventLinesGoAtTheEndAndKeepTheUsersEdits) {
  makeWindow();
  form_->Memo1->setPlainText(QStringLiteral("ma note"));
  QTextCursor cursor = form_->Memo1->textCursor();
  cursor.setPosition(2);
  form_->Memo1->setTextCursor(cursor);
  // The newline is added after an event line, not before it, so the first event continues the
  // user's unfinished "ma note". The caret stays at 2 because the insertion must not use the
  // user's own cursor.
  form_->appendEventLine(QStringLiteral("Déconnexion 14/12/2012 08:00:00"));
  form_->appendEventLine(QStringLiteral("Reconnexion 14/12/2012 08:00:25"));
  EXPECT_EQ(form_->Memo1->toPlainText(),
            QStringLiteral("ma noteDéconnexion 14/12/2012 08:00:00\nReconnexion 14/12/2012 "
                           "08:00:25\n"));
  EXPECT_EQ(form_->Memo1->textCursor().position(), 2);
}

TEST_F(WindowCommandsTest, TheEventListTakesAHundredThousandLines) {
  makeWindow();
  for (int line = 0; line < 100'000; ++line)
    form_->appendEventLine(QStringLiteral("Déconnexion %1").arg(line));
  // The newline after the last event opens one more, empty block, hence 100,001. Blocks count from
  // 0, so the last event is block 99,999; a limit on the list's length would break both checks.
  EXPECT_EQ(form_->Memo1->document()->blockCount(), 100'001);
  EXPECT_EQ(form_->Memo1->document()->findBlockByNumber(99'999).text(),
            QStringLiteral("Déconnexion 99999"));
  // Appending must leave no undo steps, which would otherwise pile up with every event.
  EXPECT_FALSE(form_->Memo1->document()->isUndoAvailable());
}

TEST_F(WindowCommandsTest, CounterLabelsGrowWithTheirNumbers) {
  makeWindow();
  form_->setCounterText(monitor::Counter::Disconnections, QStringLiteral("123"));
  form_->setCounterText(monitor::Counter::Session, QStringLiteral("123"));
  const int width = form_->Label3->fontMetrics().horizontalAdvance(QStringLiteral("123"));
  // Label3 is right-aligned: its right edge stays; the others keep their left edge.
  EXPECT_EQ(form_->Label3->geometry().right(), 137 + 6 - 1);
  EXPECT_EQ(form_->Label3->width(), width);
  EXPECT_EQ(form_->Label9->x(), 244);
  EXPECT_EQ(form_->Label9->width(), width);
}

// Uses tick() alone, without delivering the lookup answers: the bar must step on the tick itself,
// whatever the probe does. It has six positions, 0 to 5, and the seventh tick returns it to 0.
TEST_F(WindowCommandsTest, ActivityBarStepsOnceASecond) {
  makeWindow();
  std::vector<int> positions;
  for (int second = 0; second < 8; ++second) {
    tick();
    positions.push_back(form_->ProgressBar1->value());
  }
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1}));
}

TEST_F(WindowCommandsTest, StatusShowsOnPanelAndTrayAtEveryOutcome) {
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  makeWindow();
  EXPECT_EQ(form_->Shape1->brushColor(), kAqua);
  tickAndAnswer();
  EXPECT_EQ(form_->Shape1->brushColor(), kLime);
  EXPECT_EQ(form_->TextTrayIcon1->Color(), kLime);
  // The French format has a decimal comma and two decimals.
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("20,00"));
  probe_.setDefaultNoReply();
  tickAndAnswer();
  EXPECT_EQ(form_->Shape1->brushColor(), kRed);
  EXPECT_EQ(form_->TextTrayIcon1->Color(), kRed);
  // The two blanks at the end are part of the text, and the comparison is exact.
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("impossible de joindre le serveur  "));
}

}  // namespace
}  // namespace kvz::ui::testing
