/*
 * Takes locks on folders of a temporary tree and checks who gets them: a second holder in the same
 * process, a holder in a forked process, another spelling of the path, a missing folder. A lock is
 * taken by constructing the object, its outcome is read afterwards, and destroying the object
 * gives the folder back. The order of construction and destruction is therefore what most tests
 * turn on. The last test covers the text shown when the folder is already held.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace kvz::platform {
namespace {

using Outcome = FolderLock::Outcome;

class FolderLockTest : public ::testing::Test {
 protected:
  // A fresh tree for each test, so a lock or link left by one cannot disturb another. The folders
  // must exist first, since a missing one gives Unavailable.
  void SetUp() override {
    ASSERT_TRUE(folders_.isValid());
    ASSERT_TRUE(QDir(folders_.path()).mkpath(QStringLiteral("home/user")));
    ASSERT_TRUE(QDir(folders_.path()).mkpath(QStringLiteral("elsewhere")));
  }
  QString folder(const char* name) const { return folders_.filePath(QString::fromUtf8(name)); }

  QTemporaryDir folders_;
};

TEST_F(FolderLockTest, SecondCopyInTheSameFolderFindsItHeldUntilTheFirstEnds) {
  auto first = std::make_unique<FolderLock>(folder("home/user"));
  ASSERT_EQ(first->outcome(), Outcome::Acquired) << first->errorText().toStdString();
  {
    // The inner scope ends this refused attempt before the first lock goes, which also shows that
    // destroying a refused lock leaves the holder alone.
    const FolderLock second(folder("home/user"));
    EXPECT_EQ(second.outcome(), Outcome::HeldByAnother);
  }
  first.reset();
  const FolderLock third(folder("home/user"));
  EXPECT_EQ(third.outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, SameFolderThroughALinkOrARelativePathIsTheSameLock) {
  ASSERT_TRUE(QFile::link(folder("home/user"), folder("link")));
  const FolderLock first(folder("home/user"));
  ASSERT_EQ(first.outcome(), Outcome::Acquired);
  // The temporary lock lives until the end of the statement, so each attempt is over before the
  // next begins.
  EXPECT_EQ(FolderLock(folder("link")).outcome(), Outcome::HeldByAnother);
  EXPECT_EQ(FolderLock(folder("home/user/../user/.")).outcome(), Outcome::HeldByAnother);
  // Even a refused lock reports its folder, resolved to the same path as the holder's.
  EXPECT_EQ(FolderLock(folder("link")).folder(), first.folder());
}

TEST_F(FolderLockTest, OtherFoldersAreFree) {
  const FolderLock first(folder("home/user"));
  ASSERT_EQ(first.outcome(), Outcome::Acquired);
  EXPECT_EQ(FolderLock(folder("elsewhere")).outcome(), Outcome::Acquired);
  // The parent of a locked folder is free too: the lock covers one folder, not the tree around it.
  EXPECT_EQ(FolderLock(folder("home")).outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, HolderKilledWithSigkillLeavesNothingThatBlocks) {
  // The child reports through this pipe, so the parent tries the folder only after the child has
  // taken it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const FolderLock held(folder("home/user"));
    const char answer = held.outcome() == Outcome::Acquired ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  // Blocks until the child has tried the lock. The parent's write end is closed first, so a child
  // that dies early gives 0 bytes here instead of an endless wait.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(FolderLock(folder("home/user")).outcome(), Outcome::HeldByAnother);

  ::kill(child, SIGKILL);
  int status = 0;
  // Waiting for the child ensures that the kernel has ended it before the folder is tried again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(FolderLock(folder("home/user")).outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, MissingFolderIsReportedNotMistakenForASecondCopy) {
  const FolderLock lock(folder("gone"));
  EXPECT_EQ(lock.outcome(), Outcome::Unavailable);
  EXPECT_TRUE(lock.errorText().contains(QStringLiteral("gone"))) << lock.errorText().toStdString();
}

TEST_F(FolderLockTest, LeavesNothingInTheFolder) {
  const FolderLock lock(folder("home/user"));
  ASSERT_EQ(lock.outcome(), Outcome::Acquired);
  EXPECT_TRUE(QDir(folder("home/user")).isEmpty());
}

// A program the monitor starts (the text editor of "Fichier Log") must not keep the folder
// locked after the monitor ends.
TEST_F(FolderLockTest, ProgramsStartedMeanwhileDoNotInheritIt) {
  auto lock = std::make_unique<FolderLock>(folder("home/user"));
  ASSERT_EQ(lock->outcome(), Outcome::Acquired);
  // The fork copies the parent's open descriptors, and exec keeps those not marked close-on-exec.
  // A lock that rests on such a descriptor would stay held for as long as the started program
  // runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(100'000);
  // The child sleeps for 5 seconds, so it is still running when the folder is tried again.
  lock.reset();
  EXPECT_EQ(FolderLock(folder("home/user")).outcome(), Outcome::Acquired);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(AlreadyWatchingMessage, NamesTheFolderInFrench) {
  const QString message = alreadyWatchingMessage(QStringLiteral("/home/marie"));
  EXPECT_TRUE(message.startsWith(QStringLiteral("KVZ surveille déjà la ligne depuis ce dossier")));
  EXPECT_TRUE(message.contains(QStringLiteral("\n/home/marie\n")));
  const QString line = alreadyWatchingLine(QStringLiteral("/home/marie"));
  // The message puts the folder on a line of its own; the other form must stay on one line and end
  // with the folder.
  EXPECT_FALSE(line.contains(QLatin1Char('\n')));
  EXPECT_TRUE(line.endsWith(QStringLiteral(" /home/marie")));
}

}  // namespace
}  // namespace kvz::platform
