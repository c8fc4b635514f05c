#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/desktop_opener.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "ui/dialogs.h"
#include "ui/handler_guard.h"
#include "ui/main_window.h"

namespace kvz::ui::testing {

// Records what would have been opened; nothing is started.
class RecordingOpener final : public platform::DesktopOpener {
 public:
  void openTextFile(const std::string& path) override { textFiles.push_back(path); }
  void openWebPage(const std::string& url) override { webPages.push_back(url); }
  std::vector<std::string> textFiles;
  std::vector<std::string> webPages;
};

class CountingBeeper final : public platform::Beeper {
 public:
  bool beep() override {
    ++beeps;
    return plays;
  }
  int beeps = 0;
  bool plays = true;
};

// Answers the boxes without showing them.
class ScriptedDialogs final : public Dialogs {
 public:
  bool confirmQuit() override {
    ++quitQuestions;
    return answerYes;
  }
  void showHelp(const QString& text) override { helpTexts << text; }
  bool answerYes = false;
  int quitQuestions = 0;
  QStringList helpTexts;
};

// A start or stop line as kvz.log holds it: the prefix in Windows-1252, the date, " à ", the time.
QByteArray expectedLine(const char* prefixCp1252, const char* date, const char* time);

// A window made with fakes, in a fresh working directory (where kvz.log goes), under the French
// locale; errors that reach the error box are collected instead of shown.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the window; its timer is stopped so that the test gives every tick itself.
  void makeWindow();
  // One tick of the probe cycle, as the timer's dispatch runs it.
  void tick();
  // A tick whose lookup answer (posted at once by the fake) and echo run before it returns.
  void tickAndAnswer() {
    tick();
    deliverMessages();
  }
  // Delivers posted messages (lookup answers).
  static void deliverMessages();

  QByteArray logBytes() const;
  QString logPath() const;

  QTemporaryDir workDir_;
  QString savedDir_;
  QByteArray savedConfigHome_;
  std::string savedLocale_;
  kvz::testing::FakeClock clock_;
  kvz::testing::FakeProbePlatform probe_;
  RecordingOpener opener_;
  CountingBeeper beeper_;
  ScriptedDialogs dialogs_;
  QStringList errors_;
  ErrorReporter previousReporter_;
  std::unique_ptr<TForm1> form_;
  int quitRequests_ = 0;
};

}  // namespace kvz::ui::testing
