// Starting and stopping: the caption and start line, the confirmed Quit, every other close,
// and what happens when kvz.log cannot be written.

#include <sys/fsuid.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include "app/signal_stop.h"
#include "tests/ui/window_fixture.h"
#include "ui/error_box.h"
#include "ui/status_shape.h"
#include "ui/text_tray_icon.h"

namespace kvz::ui::testing {
namespace {

const QByteArray kStartLine = expectedLine("D\xe9marrage surveillance :", "14/12/2012", "07:56:34");

QByteArray stopLineAt(const char* time) {
  return expectedLine("Arr\xeat surveillance :", "14/12/2012", time);
}

// Root writes through any permission bits; with another filesystem user id the permission
// checks apply again (and the capability that skips them is dropped) for this thread only.
class FilesAsOrdinaryUser {
 public:
  FilesAsOrdinaryUser() {
    if (geteuid() == 0) setfsuid(65534);
  }
  ~FilesAsOrdinaryUser() {
    if (geteuid() == 0) setfsuid(0);
  }
};

class StartStopTest : public WindowTest {};

TEST_F(StartStopTest, StampsTheCaptionAndWritesTheStartLine) {
  makeWindow();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("K.V.Z. V4 Démarré le 14/12/2012 à 07:56:34"));
  EXPECT_EQ(logBytes(), kStartLine);
  EXPECT_EQ(form_->Edit2->text(), QStringLiteral("www.google.fr"));
  EXPECT_EQ(form_->PingTarget(), QStringLiteral("www.google.fr"));
  EXPECT_TRUE(form_->Button6->isHidden());
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(StartStopTest, ArmsTheOneSecondTimerWhenBuilt) {
  form_ = std::make_unique<TForm1>(clock_, probe_.platform(), opener_, beeper_, dialogs_);
  EXPECT_TRUE(form_->Timer1->isActive());
  EXPECT_EQ(form_->Timer1->interval(), 1000);
}

TEST_F(StartStopTest, StartingAgainAppendsAfterTheEarlierRun) {
  QFile earlier(logPath());
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier run\r\n");
  earlier.close();
  makeWindow();
  EXPECT_EQ(logBytes(), QByteArray("earlier run\r\n") + kStartLine);
}

TEST_F(StartStopTest, ReadOnlyLogReportsAndStartsWithoutStartLineAndWithApplyVisible) {
  QFile log(logPath());
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.close();
  ASSERT_TRUE(log.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  QFile::setPermissions(workDir_.path(),
                        QFile::permissions(workDir_.path()) | QFile::ExeOther | QFile::ReadOther);
  {
    const FilesAsOrdinaryUser ordinaryUser;
    makeWindow();
  }
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errorBoxText(errors_.front()), QStringLiteral("Accès au fichier refusé."));
  EXPECT_TRUE(logBytes().isEmpty());
  EXPECT_FALSE(form_->Button6->isHidden());
  // The caption, colours and target were set before the failing step; monitoring runs.
  EXPECT_TRUE(form_->windowTitle().startsWith(QStringLiteral("K.V.Z. V4 Démarré le ")));
  EXPECT_EQ(form_->Edit2->text(), QStringLiteral("www.google.fr"));
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  tick();
  deliverMessages();
  EXPECT_EQ(form_->Shape1->brushColor(), QColor(0, 255, 0));
}

struct QuitCase {
  const char* name;
  bool fromButton;
  bool answerYes;
};

class QuitTest : public WindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, AsksTheSameQuestionAndStopsOnlyOnYes) {
  makeWindow();
  dialogs_.answerYes = GetParam().answerYes;
  if (GetParam().fromButton)
    form_->Button4->click();
  else
    form_->Quitter1->trigger();
  EXPECT_EQ(dialogs_.quitQuestions, 1);
  if (GetParam().answerYes) {
    EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:34"));
    EXPECT_EQ(quitRequests_, 1);
  } else {
    EXPECT_EQ(logBytes(), kStartLine);
    EXPECT_EQ(quitRequests_, 0);
  }
  EXPECT_TRUE(errors_.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitTest,
                         ::testing::Values(QuitCase{"ButtonYes", true, true},
                                           QuitCase{"ButtonNo", true, false},
                                           QuitCase{"MenuYes", false, true},
                                           QuitCase{"MenuNo", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuitQuestion, IsTheFrenchWarning) {
  EXPECT_EQ(kQuitQuestion, QStringLiteral("Attention, Oui pour quitter ?"));
  EXPECT_EQ(kQuitCaption, QStringLiteral("ATTENTION"));
}

// A directory in the log's place: every line is refused ("Accès au fichier refusé"), where a
// deleted file would simply be made again.
void makeLogUnwritable(const QString& logPath) {
  ASSERT_TRUE(QFile::remove(logPath));
  ASSERT_TRUE(QDir().mkdir(logPath));
}
void makeLogWritableAgain(const QString& logPath) {
  ASSERT_TRUE(QDir().rmdir(logPath));
}

// Runs the application's loop until it ends, giving it the application's quit (what the session
// manager's request to end does) once it runs. The exit code, or -1 when it did not end within
// giveUpMs.
int loopEndedByTheApplicationsQuit(int giveUpMs = 5'000) {
  QTimer::singleShot(0, qApp, [] {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
  });
  // A timer of this call only: a later test's loop must not be ended by it.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  giveUp.start(giveUpMs);
  return QCoreApplication::exec();
}

enum class CloseWay { WindowManager, ApplicationQuit };

struct CloseCase {
  const char* name;
  CloseWay way;
};

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  bool closeOnce() {
    switch (GetParam().way) {
      case CloseWay::WindowManager:
        return form_->close();
      case CloseWay::ApplicationQuit:
        return form_->requestClose();
    }
    return false;
  }
};

TEST_P(CloseTest, WritesOneStopLineWithoutAskingAndEnds) {
  makeWindow();
  form_->show();
  clock_.advance(3'000);
  EXPECT_TRUE(closeOnce());
  EXPECT_EQ(dialogs_.quitQuestions, 0);
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  EXPECT_EQ(quitRequests_, 1);
  EXPECT_FALSE(form_->isVisible());
  // A second request before the loop has ended (another signal, a late close) adds nothing.
  closeOnce();
  form_->requestClose();
  EXPECT_TRUE(form_->stopOnSignal().isEmpty());
  dialogs_.answerYes = true;
  form_->Quitter1->trigger();
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  EXPECT_EQ(quitRequests_, 1);
}

TEST_P(CloseTest, AFailedStopLineCancelsTheClose) {
  makeWindow();
  form_->show();
  makeLogUnwritable(logPath());
  EXPECT_FALSE(closeOnce());
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errorBoxText(errors_.front()), QStringLiteral("Accès au fichier refusé."));
  EXPECT_EQ(quitRequests_, 0);
  EXPECT_TRUE(form_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"WindowManager", CloseWay::WindowManager},
                                           CloseCase{"ApplicationQuit", CloseWay::ApplicationQuit}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartStopTest, EndOfSessionWritesTheStopLineOnceAndLeavesThroughTheApplicationsQuit) {
  makeWindow();
  form_->show();
  clock_.advance(3'000);
  EXPECT_TRUE(form_->endOfSession());
  // The session manager has its answer; the program runs on until it is ended.
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  EXPECT_EQ(quitRequests_, 0);
  EXPECT_TRUE(form_->isVisible());
  clock_.advance(1'000);
  EXPECT_TRUE(form_->endOfSession());  // asked again (a second save of the session)
  EXPECT_EQ(loopEndedByTheApplicationsQuit(), 0);
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  EXPECT_EQ(quitRequests_, 1);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(dialogs_.quitQuestions, 0);
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(StartStopTest, EndOfSessionWithAFailedStopLineAnswersNoAndKeepsRunning) {
  makeWindow();
  form_->show();
  makeLogUnwritable(logPath());
  EXPECT_FALSE(form_->endOfSession());
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errorBoxText(errors_.front()), QStringLiteral("Accès au fichier refusé."));
  EXPECT_EQ(quitRequests_, 0);
  makeLogWritableAgain(logPath());
  EXPECT_TRUE(form_->endOfSession());
  EXPECT_EQ(logBytes(), stopLineAt("07:56:34"));
}

TEST_F(StartStopTest, ApplicationsQuitWithTheWindowHiddenWritesTheStopLine) {
  // Hidden behind the tray icon, the window gets no close event from the application's quit.
  makeWindow();
  clock_.advance(2'000);
  EXPECT_EQ(loopEndedByTheApplicationsQuit(), 0);
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:36"));
  EXPECT_EQ(quitRequests_, 1);
}

TEST_F(StartStopTest, ApplicationsQuitWithAFailedStopLineKeepsTheProgramRunning) {
  makeWindow();
  form_->show();
  makeLogUnwritable(logPath());
  EXPECT_EQ(loopEndedByTheApplicationsQuit(300), -1);
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_EQ(quitRequests_, 0);
  EXPECT_TRUE(form_->isVisible());
}

struct SignalCase {
  const char* name;
  bool logWritable;
  int exitCode;
  const char* standardError;
};

class TerminationSignalTest : public WindowTest,
                              public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignalTest, AlwaysEndsWithoutABox) {
  makeWindow();
  form_->show();
  clock_.advance(3'000);
  if (!GetParam().logWritable) makeLogUnwritable(logPath());
  ::testing::internal::CaptureStderr();
  const int exitCode = app::stopOnTerminationSignal();
  const std::string standardError = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exitCode, GetParam().exitCode);
  EXPECT_EQ(standardError, GetParam().standardError);
  EXPECT_TRUE(errors_.isEmpty()) << "a box was opened";
  EXPECT_EQ(quitRequests_, 1);
  EXPECT_TRUE(form_->isStopping());
  EXPECT_FALSE(form_->isVisible());
  if (GetParam().logWritable) {
    EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  }
  // Another signal before the loop has ended adds nothing.
  EXPECT_EQ(app::stopOnTerminationSignal(), 0);
  EXPECT_EQ(quitRequests_, 1);
}

INSTANTIATE_TEST_SUITE_P(Logs, TerminationSignalTest,
                         ::testing::Values(SignalCase{"WritableLog", true, 0, ""},
                                           SignalCase{"UnwritableLog", false, 1,
                                                      "kvz: Accès au fichier refusé.\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartStopTest, ASignalAfterTheEndOfSessionAskedWritesNoSecondLine) {
  makeWindow();
  clock_.advance(3'000);
  EXPECT_TRUE(form_->endOfSession());
  clock_.advance(3'000);
  EXPECT_EQ(app::stopOnTerminationSignal(), 0);
  EXPECT_EQ(logBytes(), kStartLine + stopLineAt("07:56:37"));
  EXPECT_EQ(quitRequests_, 1);
}

TEST(TerminationSignalBeforeTheWindow, EndsWithExitCode1) {
  // Only the final error box of a failed start can be open then.
  ASSERT_EQ(Form1, nullptr);
  EXPECT_EQ(app::stopOnTerminationSignal(), 1);
}

TEST_F(StartStopTest, AFailedStopLineOnQuitKeepsTheProgramRunning) {
  makeWindow();
  makeLogUnwritable(logPath());
  dialogs_.answerYes = true;
  form_->Quitter1->trigger();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errorBoxText(errors_.front()), QStringLiteral("Accès au fichier refusé."));
  EXPECT_EQ(quitRequests_, 0);
  // The log can be written again: the next Quit writes the stop line (in a new file) and ends.
  makeLogWritableAgain(logPath());
  form_->Quitter1->trigger();
  EXPECT_EQ(logBytes(), stopLineAt("07:56:34"));
  EXPECT_EQ(quitRequests_, 1);
}

TEST_F(StartStopTest, AFailingPingComponentStopsTheWindowsCreation) {
  probe_.failIcmpCreateFile(5);
  EXPECT_ANY_THROW(makeWindow());
  EXPECT_EQ(Form1, nullptr);
  EXPECT_TRUE(logBytes().isEmpty());
}

TEST_F(StartStopTest, TheGlobalWindowIsTheOneBeingBuilt) {
  makeWindow();
  EXPECT_EQ(Form1, form_.get());
  form_.reset();
  EXPECT_EQ(Form1, nullptr);
}

}  // namespace
}  // namespace kvz::ui::testing
