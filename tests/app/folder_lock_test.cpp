/*
 * Exercises FolderLock on real directories and, in one test, against a real second process. Each
 * fixture test gets two fresh temporary trees, one for the folders to lock and one for the lock
 * files, so no lock carries over between tests. The contention cases keep one lock alive and build
 * another beside it, then compare outcomes; destroying the object releases the lock. The last test
 * covers the French message for a folder already watched.
 */
#include "app/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace kvz::app {
namespace {

using Outcome = FolderLock::Outcome;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders_.isValid());
    ASSERT_TRUE(locks_.isValid());
    ASSERT_TRUE(QDir(folders_.path()).mkpath(QStringLiteral("home/user")));
    ASSERT_TRUE(QDir(folders_.path()).mkpath(QStringLiteral("elsewhere")));
  }
  QString folder(const char* name) const { return folders_.filePath(QString::fromUtf8(name)); }

  QTemporaryDir folders_;
  QTemporaryDir locks_;
};

TEST_F(FolderLockTest, SecondCopyInTheSameFolderFindsItHeldUntilTheFirstEnds) {
  // Held through a pointer so that reset() can end the first copy in mid-test.
  auto first = std::make_unique<FolderLock>(folder("home/user"), locks_.path());
  ASSERT_EQ(first->outcome(), Outcome::Acquired) << first->errorText().toStdString();
  {
    const FolderLock second(folder("home/user"), locks_.path());
    EXPECT_EQ(second.outcome(), Outcome::HeldByAnother);
  }
  first.reset();
  const FolderLock third(folder("home/user"), locks_.path());
  EXPECT_EQ(third.outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, SameFolderThroughALinkOrARelativePathIsTheSameLock) {
  ASSERT_TRUE(QFile::link(folder("home/user"), folder("link")));
  const FolderLock first(folder("home/user"), locks_.path());
  ASSERT_EQ(first.outcome(), Outcome::Acquired);
  EXPECT_EQ(FolderLock(folder("link"), locks_.path()).outcome(), Outcome::HeldByAnother);
  // This path steps up to home and back down, so it names home/user again.
  EXPECT_EQ(FolderLock(folder("home/user/../user/."), locks_.path()).outcome(),
            Outcome::HeldByAnother);
  EXPECT_EQ(FolderLock(folder("link"), locks_.path()).folder(), first.folder());
}

TEST_F(FolderLockTest, OtherFoldersAreFree) {
  const FolderLock first(folder("home/user"), locks_.path());
  ASSERT_EQ(first.outcome(), Outcome::Acquired);
  EXPECT_EQ(FolderLock(folder("elsewhere"), locks_.path()).outcome(), Outcome::Acquired);
  // The parent of a locked folder stays free: the lock covers one folder, not the tree around it.
  EXPECT_EQ(FolderLock(folder("home"), locks_.path()).outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, HolderKilledWithSigkillLeavesNothingThatBlocks) {
  // The pipe tells the parent that the child has tried its lock; without it the parent could get
  // there first and take the folder itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child stays in this branch until SIGKILL ends it, so the destructor of held never runs and
  // the release is left to the kernel.
  if (child == 0) {
    const FolderLock held(folder("home/user"), locks_.path());
    const char answer = held.outcome() == Outcome::Acquired ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  // With the parent's write end closed, read returns 0 instead of blocking if the child dies
  // before answering.
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(FolderLock(folder("home/user"), locks_.path()).outcome(), Outcome::HeldByAnother);

  ::kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal; waiting for the child to end makes sure its descriptors are closed
  // before the lock is tried again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The lock file is still there, and no longer held.
  const FolderLock after(folder("home/user"), locks_.path());
  EXPECT_TRUE(QFile::exists(after.lockFilePath()));
  EXPECT_EQ(after.outcome(), Outcome::Acquired);
}

TEST_F(FolderLockTest, MissingLockDirectoryIsReportedNotMistakenForASecondCopy) {
  const FolderLock lock(folder("home/user"), locks_.filePath(QStringLiteral("gone")));
  EXPECT_EQ(lock.outcome(), Outcome::Unavailable);
  EXPECT_TRUE(lock.errorText().contains(QStringLiteral("gone"))) << lock.errorText().toStdString();
  EXPECT_EQ(FolderLock(folder("home/user"), QString()).outcome(), Outcome::Unavailable);
}

TEST_F(FolderLockTest, LockFileLivesInTheLockDirectoryAndNotInTheFolder) {
  const FolderLock lock(folder("home/user"), locks_.path());
  ASSERT_EQ(lock.outcome(), Outcome::Acquired);
  EXPECT_EQ(QFileInfo(lock.lockFilePath()).absolutePath(), QDir(locks_.path()).absolutePath());
  EXPECT_TRUE(QDir(folder("home/user")).isEmpty());
}

TEST(AlreadyWatchingMessage, NamesTheFolderInFrench) {
  const QString message = alreadyWatchingMessage(QStringLiteral("/home/marie"));
  EXPECT_TRUE(message.startsWith(QStringLiteral("KVZ surveille déjà la ligne depuis ce dossier")));
  // The newlines on both sides require the folder to stand alone on its line.
  EXPECT_TRUE(message.contains(QStringLiteral("\n/home/marie\n")));
}

}  // namespace
}  // namespace kvz::app
