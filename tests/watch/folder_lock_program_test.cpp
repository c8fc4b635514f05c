// One monitor per folder, as the programs themselves keep it: kvz and kvz-watch started in the
// same folder, in either order, together or apart, and two kvz-watch. The second is refused
// with one line before it writes anything; kvz.log and kvz.db are those of one monitor.
// Runs only inside a network namespace of its own with nothing but loopback (run_isolated.sh),
// since a started program sends echoes; kvz runs on Qt's offscreen platform.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/monitor/monitor_test_support.h"
#include "tests/platform/isolated_network.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolderTaken = 75;

enum class Program { Kvz, Watch };

QString pathOf(Program program) {
  const QByteArray path = qgetenv(program == Program::Kvz ? "KVZ_PROGRAM" : "KVZ_WATCH_PROGRAM");
  return QString::fromLocal8Bit(path);
}

std::string fileOf(const fs::path& file) {
  return fs::is_regular_file(file) ? kvz::testing::readBytes(file) : std::string();
}

int linesIn(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

std::int64_t sessionsIn(const fs::path& database) {
  sqlite3* connection = nullptr;
  std::int64_t count = -1;
  if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT count(*) FROM sessions", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(connection);
  return count;
}

struct LockCase {
  const char* name;
  Program first;
  Program second;
  int apartMs;  // how long after the first the second starts (0: together)
};

class FolderLockProgramTest : public ::testing::TestWithParam<LockCase> {
 protected:
  void SetUp() override {
    KVZ_REQUIRE_ISOLATED_NETWORK();
    if (pathOf(Program::Kvz).isEmpty() || pathOf(Program::Watch).isEmpty())
      GTEST_SKIP() << "KVZ_PROGRAM and KVZ_WATCH_PROGRAM name the programs";
  }

  std::unique_ptr<QProcess> start(Program program) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString(runtime_.path().string()));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QString::fromStdString(folder_.path().string()));
    // Loopback answers every echo: the line stays up, so nothing but the start and stop lines
    // goes to kvz.log.
    const QStringList arguments = program == Program::Watch
                                      ? QStringList{QStringLiteral("--target=127.0.0.1")}
                                      : QStringList{};
    process->start(pathOf(program), arguments);
    process->waitForStarted();
    return process;
  }

  // Waits for the process to end on its own; its exit status, or -1.
  static int endOf(QProcess& process, int waitMs) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(waitMs)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  static bool saysRefusal(const std::string& said) {
    return said.find("d\xc3\xa9j\xc3\xa0 la ligne depuis ce dossier") != std::string::npos ||
           said.find("surveille déjà la ligne depuis") != std::string::npos;
  }

  // The one of the two that says it is refused (kvz also shows its box, which nobody closes
  // here), or nullptr after 10 s; its standard error goes to `said`.
  static QProcess* refusedOf(QProcess& a, QProcess& b, std::string& said) {
    std::string saidA;
    std::string saidB;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10'000) {
      a.waitForReadyRead(50);
      b.waitForReadyRead(50);
      saidA += a.readAllStandardError().toStdString();
      saidB += b.readAllStandardError().toStdString();
      if (saysRefusal(saidA)) {
        said = saidA;
        return &a;
      }
      if (saysRefusal(saidB)) {
        said = saidB;
        return &b;
      }
    }
    ADD_FAILURE() << "no refusal said: " << saidA << " / " << saidB;
    return nullptr;
  }

  void stop(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(endOf(process, 35'000), 0) << process.readAllStandardError().toStdString();
  }

  fs::path log() const { return folder_.path() / "kvz.log"; }
  fs::path database() const { return folder_.path() / "kvz.db"; }

  kvz::testing::TemporaryWorkingDirectory runtime_;
  kvz::testing::TemporaryWorkingDirectory folder_;
};

TEST_P(FolderLockProgramTest, TheSecondIsRefusedBeforeWritingAnything) {
  const LockCase& row = GetParam();
  auto first = start(row.first);
  if (row.apartMs > 0) {
    QThread::msleep(row.apartMs);
    ASSERT_EQ(linesIn(fileOf(log())), 1) << "the first has started";
  }
  const std::string logBefore = fileOf(log());
  auto second = start(row.second);

  // Started together, either may win; the other is refused.
  std::string said;
  QProcess* refused = refusedOf(*first, *second, said);
  ASSERT_NE(refused, nullptr);
  if (row.apartMs > 0) {
    EXPECT_EQ(refused, second.get()) << "the later one is refused";
  }
  // One line of the program's own (the offscreen platform may add its notes about the box).
  int ownLines = 0;
  for (std::size_t at = 0; at != std::string::npos && at < said.size();
       at = said.find('\n', at) == std::string::npos ? std::string::npos : said.find('\n', at) + 1)
    ownLines += said.compare(at, 3, "kvz") == 0;
  EXPECT_EQ(ownLines, 1) << said;
  QProcess* running = refused == first.get() ? second.get() : first.get();
  const bool refusedIsKvz = (refused == first.get() ? row.first : row.second) == Program::Kvz;
  if (refusedIsKvz) {
    // Its box waits for a click; the line and the untouched files are what count here.
    ::kill(pid_t(refused->processId()), SIGKILL);
    refused->waitForFinished(5000);
  } else {
    EXPECT_EQ(endOf(*refused, 10'000), kFolderTaken);
  }
  if (row.apartMs > 0) {
    EXPECT_EQ(fileOf(log()), logBefore) << "byte-identical";
  }

  QThread::msleep(1500);
  ASSERT_EQ(running->state(), QProcess::Running);
  stop(*running);
  const std::string finalLog = fileOf(log());
  EXPECT_EQ(linesIn(finalLog), 2) << "one start line and one stop line: " << finalLog;
  EXPECT_EQ(sessionsIn(database()), 1) << "one monitor's session in kvz.db";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FolderLockProgramTest,
    ::testing::Values(LockCase{"KvzThenWatchApart", Program::Kvz, Program::Watch, 2500},
                      LockCase{"WatchThenKvzApart", Program::Watch, Program::Kvz, 2500},
                      LockCase{"TwoWatchApart", Program::Watch, Program::Watch, 2000},
                      LockCase{"KvzAndWatchTogether", Program::Kvz, Program::Watch, 0},
                      LockCase{"TwoWatchTogether", Program::Watch, Program::Watch, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
