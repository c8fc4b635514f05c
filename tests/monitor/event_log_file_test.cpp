/*
 * Drives EventLogFile against a real kvz.log in a temporary working directory and compares the
 * exact bytes it leaves, then checks how InOutError numbers and words each failure. The base
 * fixture supplies the directory, a fake clock and errorCodeOf, which turns a thrown InOutError
 * into a plain number so that success reads as 0. Fixtures derived from it add a table of locales,
 * of ways the file is taken away, of failures or of lock holders. State that belongs to a process,
 * such as a foreign lock, a private mount or a lowered descriptor limit, is set up in a forked
 * child.
 */
#include "monitor/event_log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/in_out_error.h"
#include "monitor/time_text.h"
#include "tests/monitor/log_lock_holder.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/fake_clock.h"

namespace kvz::monitor {
namespace {

using testing::FakeClock;
using testing::readBytes;
using testing::ScopedLocale;
using testing::TemporaryWorkingDirectory;

constexpr std::int64_t kMsPerDay = 86'400'000;

class EventLogFileTest : public ::testing::Test {
 protected:
  // Member order matters: the working directory is in place before log_ exists, and clock_ is
  // built before log_ and destroyed after it, because log_ goes on reading the time from it.
  TemporaryWorkingDirectory directory_;
  FakeClock clock_;
  EventLogFile log_{clock_};

  // Goes through the directory's own path and not the current one, so it keeps reading the same
  // file after a test has changed the working directory.
  std::string logBytes() const { return readBytes(directory_.path() / "kvz.log"); }

  // The code of the InOutError thrown by action, or 0.
  static int errorCodeOf(const std::function<void()>& action, std::string* message = nullptr) {
    // Only InOutError is turned into a number; another exception escapes and fails the test. When
    // nothing is thrown, message keeps what it held.
    try {
      action();
    } catch (const InOutError& error) {
      if (message) *message = error.what();
      return error.code();
    }
    return 0;
  }
};

// The expected lines are raw Windows-1252 bytes, not UTF-8, so they compare directly with what
// logBytes returns. PrintTo makes googletest show the short name in place of a dump of the struct.
struct LineCase {
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* locale;
  std::string startLine;
  std::string outageRecord;
  std::string stopLine;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one EventLogFileTest already has.
class EventLogLinesTest : public EventLogFileTest,
                          public ::testing::WithParamInterface<LineCase> {};

TEST_P(EventLogLinesTest, WritesTheThreeKindsOfLineAsWindows1252WithCrLf) {
  ScopedLocale locale(GetParam().locale);
  log_.createIfMissing();
  EXPECT_EQ(logBytes(), "");

  // The clock is moved before each line, so every expected time can be traced to one setNow. The
  // outage record is the exception: it shows the downTime passed in, 08:02:45, not the clock's
  // 08:03:10.
  clock_.setNow(2012, 12, 14, 7, 56, 34);
  log_.appendStartLine();
  clock_.setNow(2012, 12, 14, 8, 3, 10);
  // A time of day is a fraction of a day: 8 h 2 min 45 s is 28,965 s, and 28,965 / 86,400 is about
  // 0.335. The length beside it is in milliseconds, so 25,000 becomes 00:00:25.
  const double downTime = (8 * 3600 + 2 * 60 + 45) / 86400.0;
  log_.appendOutageRecord(dateText(clock_.now()), downTime, 25'000);
  clock_.setNow(2012, 12, 14, 18, 2, 11);
  log_.appendStopLine();

  EXPECT_EQ(logBytes(), GetParam().startLine + GetParam().outageRecord + GetParam().stopLine);
}

// Between the two cases only the date's form changes, from 14/12/2012 to 12/14/12; the words stay
// French and the bytes stay Windows-1252. A hex escape runs on through every following hex digit,
// so a letter from a to f or a digit right after one needs the literal split in two.
INSTANTIATE_TEST_SUITE_P(
    Locales, EventLogLinesTest,
    ::testing::Values(LineCase{"French", "fr_FR.UTF-8",
                               "D\xE9marrage surveillance :14/12/2012 \xE0 07:56:34\r\n",
                               "14/12/2012 08:02:45 00:00:25\r\n",
                               "Arr\xEAt surveillance :14/12/2012 \xE0 18:02:11\r\n"},
                      LineCase{"CUtf8", "C.UTF-8",
                               "D\xE9marrage surveillance :12/14/12 \xE0 07:56:34\r\n",
                               "12/14/12 08:02:45 00:00:25\r\n",
                               "Arr\xEAt surveillance :12/14/12 \xE0 18:02:11\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples the wall clock in a set order: each call to now() returns the next moment.
class SteppingClock final : public platform::Clock {
 public:
  // The list must hold one moment for each call expected. One call too many makes at() throw
  // std::out_of_range, which fails the test instead of repeating a time.
  explicit SteppingClock(std::vector<platform::DateTime> moments) : moments_(std::move(moments)) {}
  platform::DateTime now() const override { return moments_.at(next_++); }
  std::int64_t monotonicMs() const override { return 0; }

 private:
  std::vector<platform::DateTime> moments_;
  // Mutable because now() is const in the interface yet has to move on to the next moment.
  mutable std::size_t next_ = 0;
};

TEST_F(EventLogFileTest, StartAndStopLinesSampleTheTimeBeforeTheDate) {
  ScopedLocale locale("fr_FR.UTF-8");
  // The time is read at 23:59:59.900 and the date just after midnight.
  const double beforeMidnight =
      double(platform::daysFromCivil(2012, 12, 14)) + (kMsPerDay - 100) / double(kMsPerDay);
  const double afterMidnight = double(platform::daysFromCivil(2012, 12, 15)) + 0.0;
  // Each line takes two samples, so two lines use up all four. The first gives 23:59:59 (the 900
  // ms are cut, not rounded up) and the second gives 15/12/2012. Sampled the other way round, the
  // line would read 14/12/2012 and 00:00:00.
  SteppingClock clock({beforeMidnight, afterMidnight, beforeMidnight, afterMidnight});
  EventLogFile log(clock);
  log.createIfMissing();
  log.appendStartLine();
  log.appendStopLine();
  EXPECT_EQ(logBytes(),
            "D\xE9marrage surveillance :15/12/2012 \xE0 23:59:59\r\n"
            "Arr\xEAt surveillance :15/12/2012 \xE0 23:59:59\r\n");
}

TEST_F(EventLogFileTest, OutageOfADayOrMoreKeepsItsHoursInTheRecord) {
  ScopedLocale locale("fr_FR.UTF-8");
  log_.createIfMissing();
  // 93,605,000 ms is 93,605 s, or 26 x 3,600 + 5, hence 26:00:05: the hours run past 23 instead of
  // wrapping to 02 or spilling into a day count. 7.5 / 24 is the time of day 07:30:00.
  log_.appendOutageRecord(QStringLiteral("15/12/2012"), 7.5 / 24.0, 93'605'000);
  EXPECT_EQ(logBytes(), "15/12/2012 07:30:00 26:00:05\r\n");
}

TEST_F(EventLogFileTest, CharacterWithoutAWindowsByteBecomesAQuestionMark) {
  log_.createIfMissing();
  // Three outcomes in one line: U+00F4 has the same value as its byte, F4; U+2713 has no byte in
  // Windows-1252 and becomes a question mark; U+20AC does have one, 80, although its code point is
  // far above 255.
  log_.appendLine(QStringLiteral("h\u00F4te \u2713 \u20AC"));
  EXPECT_EQ(logBytes(), "h\xF4te ? \x80\r\n");
}

TEST_F(EventLogFileTest, StartingWithNoFileCreatesItWithTheStartLineOnly) {
  ScopedLocale locale("fr_FR.UTF-8");
  ASSERT_FALSE(std::filesystem::exists("kvz.log"));
  log_.createIfMissing();
  log_.appendStartLine();
  EXPECT_EQ(logBytes(), "D\xE9marrage surveillance :14/12/2012 \xE0 07:56:34\r\n");
}

TEST_F(EventLogFileTest, StartingTwiceAppendsAfterTheFirstRun) {
  ScopedLocale locale("fr_FR.UTF-8");
  log_.createIfMissing();
  log_.appendStartLine();
  clock_.advance(60'000);
  log_.appendStopLine();

  clock_.advance(60'000);
  // A second object on the same name stands for the next run of the program. The two advances of
  // 60 s put its line at 07:58:34, two minutes after the first.
  EventLogFile secondRun(clock_);
  secondRun.createIfMissing();
  secondRun.appendStartLine();

  EXPECT_EQ(logBytes(),
            "D\xE9marrage surveillance :14/12/2012 \xE0 07:56:34\r\n"
            "Arr\xEAt surveillance :14/12/2012 \xE0 07:57:34\r\n"
            "D\xE9marrage surveillance :14/12/2012 \xE0 07:58:34\r\n");
}

TEST_F(EventLogFileTest, ExistingFileIsNeitherReplacedNorTruncatedAtStart) {
  { std::ofstream("kvz.log", std::ios::binary) << "earlier line\r\n"; }
  // The stream above is closed by its own block, so its bytes are in the file before
  // createIfMissing looks at it.
  log_.createIfMissing();
  EXPECT_EQ(logBytes(), "earlier line\r\n");
}

TEST_F(EventLogFileTest, FileIsClosedAndUnlockedBetweenWrites) {
  log_.createIfMissing();
  log_.appendLine(QStringLiteral("one"));
  // Another writer can take the lock at once, so nothing is held after the write.
  const int fd = ::open("kvz.log", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // The braces zero the whole struct, which the lock needs: l_len 0 means up to the end of the
  // file however far it grows, and l_pid must be 0 for an F_OFD_ command.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open file description lock conflicts even with a lock held by this same process, which a
  // plain F_SETLK would not notice. F_OFD_SETLK does not wait, so a lock still held shows up as -1
  // at once.
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  ::close(fd);
}

// What the user does to kvz.log between two lines; the next line then goes to a new kvz.log
// and whatever was moved away keeps its lines untouched.
struct TakenAwayCase {
  friend void PrintTo(const TakenAwayCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void()> takeAway;
  const char* movedTo;  // where the earlier lines are now, or nullptr when they are gone
};

class LogTakenAwayTest : public EventLogFileTest,
                         public ::testing::WithParamInterface<TakenAwayCase> {};

TEST_P(LogTakenAwayTest, TheNextLineMakesItAgainSoTheRecordIsKept) {
  ScopedLocale locale("fr_FR.UTF-8");
  log_.createIfMissing();
  log_.appendStartLine();
  // Runs between two writes with log_ still alive, so the outage record is the first line to meet
  // the missing file. createIfMissing is not called again: appending alone has to make the file,
  // and the stop line then joins the record in it.
  GetParam().takeAway();
  clock_.advance(60'000);
  log_.appendOutageRecord(QStringLiteral("14/12/2012"), 0.25, 25'000);
  clock_.advance(60'000);
  log_.appendStopLine();
  EXPECT_EQ(logBytes(),
            "14/12/2012 06:00:00 00:00:25\r\n"
            "Arr\xEAt surveillance :14/12/2012 \xE0 07:58:34\r\n");
  if (GetParam().movedTo != nullptr) {
    EXPECT_EQ(readBytes(GetParam().movedTo),
              "D\xE9marrage surveillance :14/12/2012 \xE0 07:56:34\r\n");
  }
}

// The lambdas use relative names, which is right because the fixture has already moved into the
// temporary directory when they run. No start line is expected in the new file, since the old one
// went away with it.
INSTANTIATE_TEST_SUITE_P(
    Ways, LogTakenAwayTest,
    ::testing::Values(TakenAwayCase{"Deleted", [] { std::filesystem::remove("kvz.log"); }, nullptr},
                      TakenAwayCase{
                          "MovedToAnotherName",
                          [] { std::filesystem::rename("kvz.log", "kvz-for-the-isp.log"); },
                          "kvz-for-the-isp.log"},
                      TakenAwayCase{"MovedToAnotherFolder",
                                    [] {
                                      std::filesystem::create_directory("mail");
                                      std::filesystem::rename("kvz.log", "mail/kvz.log");
                                    },
                                    "mail/kvz.log"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogFileTest, AFolderThatIsGoneIsAMissingFile) {
  // The working directory itself is removed while the program runs: nothing can be made there.
  std::filesystem::create_directory("gone");
  // Entering the folder first matters: log_ resolves its relative name there, and Linux lets a
  // directory be removed while it is still a process's current one.
  std::filesystem::current_path("gone");
  log_.createIfMissing();
  // The file goes first because filesystem::remove refuses a directory that is not empty.
  std::filesystem::remove("kvz.log");
  std::filesystem::remove(directory_.path() / "gone");
  std::string message;
  const int code = errorCodeOf([&] { log_.appendStopLine(); }, &message);
  // Back to a folder that exists before anything is checked, so that the relative name "gone"
  // below is looked up in the temporary directory and not in the removed one.
  std::filesystem::current_path(directory_.path());
  EXPECT_EQ(code, 2);
  EXPECT_EQ(message, "Fichier introuvable");
  EXPECT_FALSE(std::filesystem::exists("gone"));
}

TEST_F(EventLogFileTest, WritesIntoTheWorkingDirectoryOfTheMomentOfEachWrite) {
  log_.createIfMissing();
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  // A separate object makes the file here, so log_ itself has seen only the first folder when it
  // writes. The line must still land in elsewhere/kvz.log, which shows that the relative name is
  // resolved at each write.
  EventLogFile(clock_).createIfMissing();
  log_.appendLine(QStringLiteral("here"));
  std::filesystem::current_path("..");
  EXPECT_EQ(logBytes(), "");
  EXPECT_EQ(readBytes("elsewhere/kvz.log"), "here\r\n");
}

// Each failure: what the writer is given, then the code and message of the error it throws.
struct FailureCase {
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void()> prepare;  // runs in the empty working directory
  // Tells which of the two calls must throw, since some obstacles stop the creation while others
  // appear only when a line is written.
  bool atStart;                   // createIfMissing fails (otherwise: the line fails)
  int code;
  const char* message;
};

class EventLogFailureTest : public EventLogFileTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EventLogFailureTest, ThrowsTheMatchingInOutError) {
  GetParam().prepare();
  std::string message;
  const int code = errorCodeOf(
      [&] {
        log_.createIfMissing();
        // Reached only when createIfMissing did not throw. A failed ASSERT returns from the lambda
        // alone, so the code stays 0 and the comparisons after it fail as well.
        ASSERT_FALSE(GetParam().atStart) << "creating the file should have failed";
        log_.appendStartLine();
      },
      &message);
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(message, GetParam().message);
}

// Shared by the table below and by the test that appends without creating first.
void makeDirectoryNamedLog() {
  std::filesystem::create_directory("kvz.log");
}

// Each case makes the system give one particular error. /dev/full can be opened but answers every
// write with ENOSPC, hence 101. A fifo without a reader gives ENXIO when opened for writing
// without blocking: 6 on Linux, so 1000 + 6 = 1006. A link to itself gives ELOOP, 40, so 1040.
INSTANTIATE_TEST_SUITE_P(
    Failures, EventLogFailureTest,
    ::testing::Values(
        FailureCase{"DirectoryNamedLogCannotBeCreatedOver", makeDirectoryNamedLog, true, 5,
                    "Accès au fichier refusé"},
        FailureCase{"FullDisk", [] { std::filesystem::create_symlink("/dev/full", "kvz.log"); },
                    false, 101, "Disque plein"},
        FailureCase{"DanglingSymlinkIsAMissingFile",
                    [] { std::filesystem::create_symlink("gone/kvz.log", "kvz.log"); }, false, 2,
                    "Fichier introuvable"},
        FailureCase{"FifoWithoutAReaderDoesNotBlock", [] { ::mkfifo("kvz.log", 0644); }, false,
                    InOutError::kOtherErrnoBase + ENXIO, "Erreur E/S 1006"},
        FailureCase{"SymlinkLoopIsAnotherError",
                    [] { std::filesystem::create_symlink("kvz.log", "kvz.log"); }, false,
                    InOutError::kOtherErrnoBase + ELOOP, "Erreur E/S 1040"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogFileTest, DirectoryNamedLogAlsoRefusesEachLine) {
  makeDirectoryNamedLog();
  std::string message;
  // No createIfMissing here: an append meets the directory by itself and must give the same code,
  // 5, as the creation does.
  EXPECT_EQ(errorCodeOf([&] { log_.appendStopLine(); }, &message), 5);
  EXPECT_EQ(message, "Accès au fichier refusé");
}

TEST_F(EventLogFileTest, BadFileNamesGiveCode3) {
  // 300 characters is over the 255 bytes that Linux file systems commonly allow for one name, so
  // opening gives ENAMETOOLONG. The second half uses a plain file as a folder, which gives
  // ENOTDIR; both map to 3.
  const std::string tooLong(300, 'k');
  EventLogFile longName(clock_, tooLong);
  EXPECT_EQ(errorCodeOf([&] { longName.createIfMissing(); }), 3);
  EXPECT_EQ(errorCodeOf([&] { longName.appendStartLine(); }), 3);

  { std::ofstream("plain", std::ios::binary) << "x"; }
  EventLogFile underAFile(clock_, "plain/kvz.log");
  std::string message;
  EXPECT_EQ(errorCodeOf([&] { underAFile.appendStartLine(); }, &message), 3);
  EXPECT_EQ(message, "Nom de fichier incorrect");
}

TEST_F(EventLogFileTest, AMissingFileIsMadeByALine) {
  log_.appendLine(QStringLiteral("first"));
  EXPECT_EQ(logBytes(), "first\r\n");
}

class LockedLogTest : public EventLogFileTest,
                      public ::testing::WithParamInterface<testing::LogLockHolder::Kind> {};

TEST_P(LockedLogTest, LinesWaitInOrderAndAreWrittenOnceTheLockGoes) {
  log_.createIfMissing();
  // Must come after createIfMissing, because the holder opens the file without creating it. held()
  // is then asserted, since without a real lock the rest would test nothing.
  testing::LogLockHolder holder(GetParam());
  ASSERT_TRUE(holder.held());
  std::vector<QString> said;
  log_.setWaitReport([&](const QString& message) { said.push_back(message); },
                     std::chrono::milliseconds(0));

  // A locked file is not an error for an ordinary line: the call returns normally, hence 0, and
  // the line is kept in memory until a retry.
  EXPECT_EQ(errorCodeOf([&] { log_.appendLine(QStringLiteral("first")); }), 0);
  EXPECT_EQ(errorCodeOf([&] { log_.appendLine(QStringLiteral("second")); }), 0);
  log_.retryWaitingLines();
  EXPECT_EQ(logBytes(), "");
  EXPECT_EQ(log_.waitingLines(), 2u);
  ASSERT_EQ(said.size(), 1u) << "said once, however many lines and tries";
  EXPECT_TRUE(said[0].startsWith(QStringLiteral("kvz.log est verrouillé par un autre programme")));

  holder.release();
  // The first retry writes both lines; the second finds nothing waiting and must not write them
  // again.
  log_.retryWaitingLines();
  log_.retryWaitingLines();
  EXPECT_EQ(logBytes(), "first\r\nsecond\r\n") << "each once, in order";
  EXPECT_EQ(log_.waitingLines(), 0u);
}

TEST_P(LockedLogTest, TheStopLineWaitsForTheLockThenGivesUpWithCode32) {
  log_.createIfMissing();
  {
    // The block sets the length of the lock: the holder's destructor releases it at the closing
    // brace, so the line after the block meets a free file.
    testing::LogLockHolder holder(GetParam());
    ASSERT_TRUE(holder.held());
    log_.appendLine(QStringLiteral("record"));
    // Kept short because appendStopLine really blocks for this long here. Past the limit it throws
    // 32 and drops the queue, the waiting "record" included.
    log_.setStopWaitLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(errorCodeOf([&] { log_.appendStopLine(); }), 32);
    EXPECT_EQ(logBytes(), "");
  }
  log_.appendLine(QStringLiteral("after"));
  EXPECT_EQ(logBytes(), "after\r\n") << "the lines given up are not written later";
}

INSTANTIATE_TEST_SUITE_P(Holders, LockedLogTest,
                         ::testing::Values(testing::LogLockHolder::Kind::SharedInAnotherProcess,
                                           testing::LogLockHolder::Kind::LockfInAnotherProcess),
                         [](const auto& info) {
                           return info.param == testing::LogLockHolder::Kind::SharedInAnotherProcess
                                      ? std::string("SharedReadLock")
                                      : std::string("Lockf");
                         });

// The record waiting when the monitor stops goes out before the stop line, as soon as the lock
// goes, within the stop's limit.
TEST_F(EventLogFileTest, StopWritesTheWaitingRecordThenItselfOnceTheLockGoes) {
  log_.createIfMissing();
  auto holder = std::make_unique<testing::LogLockHolder>(
      testing::LogLockHolder::Kind::SharedInAnotherProcess);
  ASSERT_TRUE(holder->held());
  log_.appendLine(QStringLiteral("record"));
  // appendStopLine blocks this thread, so the lock has to be released from another one. The 400 ms
  // make sure that the wait has begun and must stay below the stop's limit, which this test leaves
  // at its default.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder->release();
  });
  clock_.setNow(2012, 12, 14, 18, 2, 11);
  ScopedLocale locale("fr_FR.UTF-8");
  EXPECT_EQ(errorCodeOf([&] { log_.appendStopLine(); }), 0);
  releaser.join();
  const std::string bytes = logBytes();
  // rfind with position 0 can match only at the start, so this tests a prefix: the record comes
  // first and the stop line right after it. The rest of that line is not compared.
  EXPECT_EQ(bytes.rfind("record\r\nArr\xeat surveillance :", 0), 0u) << bytes;
}

// With the event loop running, the waiting line needs no later line to be written.
TEST_F(EventLogFileTest, TheEventLoopRetriesAWaitingLineByItself) {
  // QCoreApplication keeps a reference to argc and the argv pointer, so both must outlive it;
  // being declared earlier, they are destroyed later.
  int argc = 1;
  char name[] = "kvz_monitor_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  log_.createIfMissing();
  testing::LogLockHolder holder(testing::LogLockHolder::Kind::LockfInAnotherProcess);
  ASSERT_TRUE(holder.held());
  log_.appendLine(QStringLiteral("record"));
  QTimer::singleShot(300, [&] { holder.release(); });
  QElapsedTimer waited;
  waited.start();
  // Nothing here calls retryWaitingLines, so only the event loop can empty the queue. The lock
  // goes after 300 ms, and the 3 s bound turns a retry that never comes into a failed comparison
  // instead of a hang.
  while (log_.waitingLines() > 0 && waited.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(logBytes(), "record\r\n");
}

TEST_F(EventLogFileTest, ReadOnlyFileRefusesEveryWrite) {
  ScopedLocale locale("fr_FR.UTF-8");
  log_.createIfMissing();
  // File modes bind ordinary users only, so this branch covers them and returns; root goes on to
  // the mount below.
  if (::geteuid() != 0) {
    std::filesystem::permissions("kvz.log", std::filesystem::perms::owner_read |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { log_.appendStartLine(); },
             [&] { log_.appendOutageRecord(QStringLiteral("14/12/2012"), 0.25, 25'000); },
             [&] { log_.appendStopLine(); }}) {
      std::string message;
      EXPECT_EQ(errorCodeOf(write, &message), 5);
      EXPECT_EQ(message, "Accès au fichier refusé");
    }
    EXPECT_EQ(logBytes(), "");
    return;
  }

  // Root writes through file modes, so the file is made read-only by the mount it lives on: a
  // read-only bind mount of the file in a private mount namespace of a child process.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // The first byte tells whether the mount worked, 's' for skip or 'r' for run; the other three
    // carry the codes of the start, outage and stop lines. Each expected code, 5, fits in a char.
    char codes[4] = {'s', 0, 0, 0};
    // The order matters. unshare gives the child its own mount table, and MS_PRIVATE keeps what
    // follows from spreading back to the parent's. The file is then bound onto itself to become a
    // mount, and made read-only by a remount, because a first bind ignores MS_RDONLY. All of it
    // vanishes with the child.
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("kvz.log", "kvz.log", nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, "kvz.log", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
      codes[0] = 'r';
      const std::function<void()> writes[3] = {
          [&] { log_.appendStartLine(); },
          [&] { log_.appendOutageRecord(QStringLiteral("14/12/2012"), 0.25, 25'000); },
          [&] { log_.appendStopLine(); }};
      for (int i = 0; i < 3; ++i) codes[i + 1] = char(errorCodeOf(writes[i]));
    }
    (void)!::write(report[1], codes, sizeof codes);
    ::_exit(0);
  }
  ::close(report[1]);
  char codes[4] = {};
  // The parent has closed its own write end by now, so if the child dies without writing, read
  // returns 0 and the check on got fails; otherwise it would wait forever.
  const ssize_t got = ::read(report[0], codes, sizeof codes);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, 4);
  if (codes[0] != 'r') GTEST_SKIP() << "no private mount namespace here to make a read-only file";
  EXPECT_EQ(codes[1], 5) << "start line";
  EXPECT_EQ(codes[2], 5) << "outage record";
  EXPECT_EQ(codes[3], 5) << "stop line";
  EXPECT_EQ(logBytes(), "");
}

TEST_F(EventLogFileTest, TooManyOpenFilesGivesCode4) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime tests memory through a pipe; with no descriptor left it takes
  // every object for an invalid one, so this case only runs in the plain build.
  GTEST_SKIP() << "needs a build without the sanitizers";
#endif
  log_.createIfMissing();
  log_.appendStartLine();
  // In a child, so that the lowered limit does not reach the other tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Sets both the soft and the hard limit. 32 leaves few descriptors to use up, so the loop that
    // opens /dev/null ends quickly, at the first failure.
    const rlimit few{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(99);
    std::vector<int> held;
    // The descriptors are kept open on purpose, so that the append finds none left and its open
    // fails with EMFILE. They go when the child exits.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    try {
      ::_exit(errorCodeOf([&] { log_.appendStopLine(); }));
    } catch (...) {
      ::_exit(98);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's exit status is the code itself. 99 means that the limit could not be set and 98
  // that something other than InOutError was thrown, so neither passes for the expected 4.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

struct MessageCase {
  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.code; }
  int code;
  const char* message;
};

class InOutErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(InOutErrorMessageTest, HasTheFrenchMessageWithoutAFullStop) {
  const InOutError error(GetParam().code);
  EXPECT_EQ(error.code(), GetParam().code);
  EXPECT_STREQ(error.what(), GetParam().message);
}

// 32 and 1005 have no text of their own and fall back to "Erreur E/S" with the number. The
// generated test names join "Code" and the number, so each code may appear only once in this
// table.
INSTANTIATE_TEST_SUITE_P(Codes, InOutErrorMessageTest,
                         ::testing::Values(MessageCase{2, "Fichier introuvable"},
                                           MessageCase{3, "Nom de fichier incorrect"},
                                           MessageCase{4, "Trop de fichiers ouverts"},
                                           MessageCase{5, "Accès au fichier refusé"},
                                           MessageCase{100, "Lecture au-delà de la fin de fichier"},
                                           MessageCase{101, "Disque plein"},
                                           MessageCase{106, "Saisie numérique incorrecte"},
                                           MessageCase{32, "Erreur E/S 32"},
                                           MessageCase{1005, "Erreur E/S 1005"}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

struct ErrnoCase {
  friend void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  int error;
  int code;
};

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMappingTest, MapsLinuxErrorsByMeaning) {
  EXPECT_EQ(InOutError::codeForErrno(GetParam().error), GetParam().code);
}

// Several errors share a code when they mean the same to the user: EACCES, EPERM, EROFS and EISDIR
// all give 5. EIO shows why the others are shifted: its own number is 5, which would read as
// access refused, so it becomes 1005.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrnoMappingTest,
    ::testing::Values(ErrnoCase{"NoEntry", ENOENT, 2}, ErrnoCase{"NameTooLong", ENAMETOOLONG, 3},
                      ErrnoCase{"Invalid", EINVAL, 3}, ErrnoCase{"NotADirectory", ENOTDIR, 3},
                      ErrnoCase{"ProcessFileLimit", EMFILE, 4},
                      ErrnoCase{"SystemFileLimit", ENFILE, 4}, ErrnoCase{"Access", EACCES, 5},
                      ErrnoCase{"Permission", EPERM, 5}, ErrnoCase{"ReadOnlyFileSystem", EROFS, 5},
                      ErrnoCase{"IsADirectory", EISDIR, 5}, ErrnoCase{"NoSpace", ENOSPC, 101},
                      ErrnoCase{"QuotaExceeded", EDQUOT, 101},
                      ErrnoCase{"InputOutputIsNoTableCode", EIO, 1005},
                      ErrnoCase{"LockUnavailableIsNoTableCode", ENOLCK, 1000 + ENOLCK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InOutErrorCodes, OtherErrorsNeverLookLikeATableCode) {
  // Walks errno 1 to 133, the range Linux uses. Each result must be one of the listed codes or at
  // least kOtherErrnoBase; a value passed through unshifted, such as 7, would be neither and fail.
  for (int error = 1; error < 134; ++error) {
    const int code = InOutError::codeForErrno(error);
    const bool tableCode = code == 2 || code == 3 || code == 4 || code == 5 || code == 100 ||
                           code == 101 || code == 106 || code == 32;
    if (!tableCode) {
      EXPECT_GE(code, InOutError::kOtherErrnoBase) << "errno " << error;
    }
  }
}

}  // namespace
}  // namespace kvz::monitor
