// The tray menu's "Lancer à l'ouverture de session": the check item creates and removes the
// user's autostart entry, and its mark always says whether that file exists.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "platform/autostart_entry.h"
#include "tests/ui/window_fixture.h"

namespace kvz::ui::testing {
namespace {

// Works on an autostart folder below the test's own working folder. The path is spelled out here
// rather than asked from the platform code, so that the two can be compared; item() needs
// makeWindow to have run.
class AutostartItemTest : public WindowTest {
 protected:
  QString entryPath() const {
    return workDir_.filePath(QStringLiteral("config/autostart/kvz.desktop"));
  }
  QAction* item() const { return form_->Lancerlouverturedesession1; }
};

TEST_F(AutostartItemTest, CheckingWritesTheEntryThatStartsThisProgramAndUncheckingRemovesIt) {
  makeWindow();
  // Stops the test before the first trigger if the program would write anywhere but in the test's
  // folder.
  ASSERT_EQ(platform::autostartEntryPath(), entryPath());
  ASSERT_FALSE(item()->isChecked());

  item()->trigger();
  EXPECT_TRUE(item()->isChecked());
  ASSERT_TRUE(QFileInfo::exists(entryPath()));
  // Reading the entry back through an INI parser checks that the group and the keys can be found,
  // not just that some text was written.
  QSettings entry(entryPath(), QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
  EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(),
            QCoreApplication::applicationFilePath());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();

  item()->trigger();
  EXPECT_FALSE(item()->isChecked());
  EXPECT_FALSE(QFileInfo::exists(entryPath()));
  // The folder stays: it is the desktop's, shared with other programs' entries.
  EXPECT_TRUE(QFileInfo(entryPath()).dir().exists());
}

TEST_F(AutostartItemTest, MarkFollowsTheFileWhenChangedOutsideTheProgram) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(entryPath()).absolutePath()));
  {
    // An empty file is enough, since the mark depends on the file's existence and not on its
    // content. It is made before the window so that the first mark has to come from the disk.
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  makeWindow();
  EXPECT_TRUE(item()->isChecked());

  ASSERT_TRUE(QFile::remove(entryPath()));
  // Stands in for opening the menu, the moment at which the mark is read from the disk again.
  emit form_->PopupMenu1->aboutToShow();
  EXPECT_FALSE(item()->isChecked());
}

TEST_F(AutostartItemTest, FailureToWriteIsReportedAndLeavesTheMarkOff) {
  // The configuration folder is a file: the autostart folder cannot be made.
  {
    QFile blocker(workDir_.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  makeWindow();
  // Triggering a checkable action flips its mark before the handler runs, so the unchecked state
  // expected below means that the failure put it back.
  item()->trigger();
  EXPECT_FALSE(item()->isChecked());
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.front().startsWith(QStringLiteral("Impossible de créer le dossier")))
      << errors_.front().toStdString();
}

struct ExecCase {
  const char* name;
  QString program;
  QString execValue;  // as written in the file
};

class AutostartExecTest : public ::testing::TestWithParam<ExecCase> {};

// The line break on each side makes the whole line match; a value with something left over at its
// end would not pass.
TEST_P(AutostartExecTest, QuotesTheProgramAsDesktopEntriesRequire) {
  const QString text = platform::autostartEntryText(GetParam().program);
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + GetParam().execValue + u'\n'))
      << text.toStdString();
}

// A blank calls for quotes around the path. Inside quotes, $ and " each take a backslash, and that
// backslash is itself doubled in the file, so a$b becomes a\\$b there. A percent sign starts a
// field code in Exec, so a literal one is doubled, and it needs no quotes.
INSTANTIATE_TEST_SUITE_P(Paths, AutostartExecTest,
                         ::testing::Values(ExecCase{"Installed", "/usr/bin/kvz", "/usr/bin/kvz"},
                                           ExecCase{"WithBlank", "/home/marie/mes outils/kvz",
                                                    "\"/home/marie/mes outils/kvz\""},
                                           ExecCase{"WithDollarAndQuote", "/opt/a$b\"c/kvz",
                                                    "\"/opt/a\\\\$b\\\\\"c/kvz\""},
                                           ExecCase{"WithPercent", "/opt/100%/kvz",
                                                    "/opt/100%%/kvz"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::ui::testing
