// build/kvz-watch as a black box: its exit codes and one-line messages when it cannot start,
// and the stop line it writes on SIGTERM and SIGINT. Runs only inside a network namespace of
// its own with nothing but loopback (run_isolated.sh), since a started program sends echoes.

#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/monitor/monitor_test_support.h"
#include "tests/platform/isolated_network.h"

namespace {

namespace fs = std::filesystem;

// The unprivileged user the service would run as: no CAP_NET_RAW, no write access to root's
// directories.
constexpr uid_t kNobody = 65534;

// The host the started programs watch: loopback, in the test's own namespace.
const QString kTarget = QStringLiteral("--target=127.0.0.1");

// KVZ_WATCH_PROGRAM names the binary to test; when it is unset or empty, the bare name is left for
// QProcess to look up in PATH.
QString program() {
  const QByteArray path = qgetenv("KVZ_WATCH_PROGRAM");
  return path.isEmpty() ? QStringLiteral("kvz-watch") : QString::fromLocal8Bit(path);
}

// A missing file reads as empty, so a caller may poll before the program has made its log, and "no
// file" and "no line" pass the same check.
std::string logOf(const fs::path& directory) {
  const fs::path path = directory / "kvz.log";
  return fs::is_regular_file(path) ? kvz::testing::readBytes(path) : std::string();
}

// Counts line feeds: a CR LF pair is one line, and text after the last line feed is not counted.
int linesIn(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A TCP socket listening on 127.0.0.1 at a port the kernel chose, held for one test.
class BusyPort {
 public:
  // The port is left at zero by the initialiser, so bind takes a free one and getsockname reads
  // back which. The port stays taken until the destructor closes the socket, so the object must
  // outlive the program that is to find it busy.
  BusyPort() {
    // SOCK_CLOEXEC keeps the started program from inheriting this socket.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot hold a port");
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The temporary directory is the started program's working directory, so kvz.log lands there
// unless --log-dir says otherwise. The three results describe the last process passed to
// collect(); a second run in the same test replaces them.
class WatchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the sysctl is written: that setting belongs to the current network
    // namespace, which has to be the test's own and not the machine's.
    KVZ_REQUIRE_ISOLATED_NETWORK();
    // Ping sockets closed to every group (the kernel's default), so that without CAP_NET_RAW
    // nothing may send echoes.
    ASSERT_TRUE(kvz::testing::writeNetSysctl("ipv4/ping_group_range", "1 0"));
    fs::permissions(directory_.path(), fs::perms::all);  // the unprivileged user's too
  }

  // Runs the program to its end with these arguments; asUser: as the unprivileged user.
  void run(const QStringList& arguments, bool asUser = false) {
    // A failed ASSERT returns from this function and not from the test, hence the
    // ASSERT_NO_FATAL_FAILURE around the calls. A program still running after 15 s is killed when
    // the QProcess is destroyed.
    QProcess process;
    configure(process, asUser);
    process.start(program(), arguments);
    ASSERT_TRUE(process.waitForFinished(15'000)) << "still running";
    collect(process);
  }

  // Has to be called before start(): environment, directory and child modifier are applied when
  // the process is launched.
  void configure(QProcess& process, bool asUser) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the French messages compared below do not
    // depend on the locale the tests are run in.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(directory_.path().string()));
    // The user is changed last, because once root is given up the process may no longer change its
    // groups. Status 125 marks a failure to switch; it lies outside the sysexits codes (64 to 78)
    // that the table expects.
    if (asUser)
      process.setChildProcessModifier([] {
        // In the child between fork and exec: only async-signal-safe calls.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
          ::_exit(125);
      });
  }

  // Call it once the process has ended, and once per process, since reading empties the buffers.
  // exitCode() means nothing after a crash, so a crash is stored as -1; the initial -2 means that
  // nothing was collected.
  void collect(QProcess& process) {
    exitStatus_ = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    out_ = process.readAllStandardOutput().toStdString();
    err_ = process.readAllStandardError().toStdString();
  }

  // Starts the program on the target and waits for kvz.log's start line, then monitorMs of
  // monitoring (loopback answers each echo).
  void startMonitoring(QProcess& process, int monitorMs) {
    // waitForStarted() tells that the process was launched, not that it is monitoring, so the
    // start line in kvz.log is polled for as well. Running out of the 5 s is no failure here: the
    // callers check the log themselves.
    configure(process, false);
    process.start(program(), {kTarget});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (linesIn(logOf(directory_.path())) < 1 && waited.elapsed() < 5000) QThread::msleep(20);
    QThread::msleep(monitorMs);
  }

  QString dir(const char* name = nullptr) const {
    return QString::fromStdString(
        (name == nullptr ? directory_.path() : directory_.path() / name).string());
  }

  kvz::testing::TemporaryWorkingDirectory directory_;
  int exitStatus_ = -2;
  std::string out_;
  std::string err_;
};

// One start that must fail. The arguments come from a function because the test directory and the
// busy port do not exist yet when the table is built.
struct FailedStart {
  const char* name;
  // Arguments (after the program's name) for a test directory and a busy port.
  std::function<QStringList(WatchProgramTest& test, const QString& directory, int busyPort)>
      arguments;
  // For failures that root would not meet, such as a directory without write permission or missing
  // rights to send echoes.
  bool asUser;
  int exitStatus;
  const char* message;  // the whole of standard error, after "kvz-watch: " up to this
};

class FailedStarts : public WatchProgramTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStarts, GiveOneLineAndTheirExitCodeBeforeKvzLogGetsALine) {
  const FailedStart& row = GetParam();
  // Held for every row, though PortInUse alone uses it, and until the test ends, so the port is
  // still taken while the program runs.
  BusyPort busy;
  ASSERT_NO_FATAL_FAILURE(run(row.arguments(*this, dir(), busy.port()), row.asUser));
  EXPECT_EQ(exitStatus_, row.exitStatus) << err_;
  // rfind with position 0 can match only at the very start, which makes this a prefix test: a row
  // may stop before text that varies, such as a path or a port.
  EXPECT_EQ(err_.rfind(std::string("kvz-watch : ") + row.message, 0), 0u) << err_;
  EXPECT_EQ(linesIn(err_), 1) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(logOf(directory_.path()), "");
}

// The exit codes fall into groups: EX_USAGE for a command line refused by the parser, EX_CANTCREAT
// for a file that cannot be written, EX_UNAVAILABLE for a metrics address that cannot be served
// and EX_NOPERM for echoes that may not be sent.
INSTANTIATE_TEST_SUITE_P(
    WatchProgram, FailedStarts,
    ::testing::Values(
        FailedStart{"UnknownOption",
                    [](WatchProgramTest&, const QString&, int) {
                      return QStringList{QStringLiteral("--bogus")};
                    },
                    false, EX_USAGE, "option inconnue : --bogus (voir --help)"},
        FailedStart{"Ipv6Target",
                    [](WatchProgramTest&, const QString&, int) {
                      return QStringList{QStringLiteral("--target"), QStringLiteral("fd00::9")};
                    },
                    false, EX_USAGE,
                    "--target : « fd00::9 » est une adresse IPv6 : les échos sont envoyés en IPv4 "
                    "seulement (voir --help)"},
        FailedStart{"Ipv6Loopback",
                    [](WatchProgramTest&, const QString&, int) {
                      return QStringList{QStringLiteral("--target"), QStringLiteral("::1")};
                    },
                    false, EX_USAGE, "--target : « ::1 » est une adresse IPv6"},
        FailedStart{"TargetWithAPrefixLength",
                    [](WatchProgramTest&, const QString&, int) {
                      return QStringList{QStringLiteral("--target"), QStringLiteral("10.0.0.2/24")};
                    },
                    false, EX_USAGE,
                    "--target : « 10.0.0.2/24 » n'est ni une adresse IPv4 ni un nom d'hôte (voir "
                    "--help)"},
        FailedStart{"TargetOutOfRange",
                    [](WatchProgramTest&, const QString&, int) {
                      // 256 is one above the largest value of an IPv4 octet; the text must not
                      // pass as a host name instead.
                      return QStringList{QStringLiteral("--target"), QStringLiteral("256.1.1.1")};
                    },
                    false, EX_USAGE, "--target : « 256.1.1.1 » n'est ni une adresse IPv4"},
        FailedStart{"MetricsAddressWithoutPort",
                    [](WatchProgramTest&, const QString&, int) {
                      return QStringList{kTarget, QStringLiteral("--metrics-listen=127.0.0.1")};
                    },
                    false, EX_USAGE, "--metrics-listen attend ADRESSE:PORT"},
        FailedStart{"LogDirectoryMissing",
                    [](WatchProgramTest&, const QString& directory, int) {
                      // Nothing creates "none", so the program has to refuse a missing log
                      // directory and not make it.
                      return QStringList{kTarget, QStringLiteral("--log-dir"),
                                         directory + QStringLiteral("/none")};
                    },
                    false, EX_CANTCREAT, "impossible d'écrire kvz.log dans "},
        FailedStart{"LogDirectoryNotWritable",
                    [](WatchProgramTest&, const QString& directory, int) {
                      // The mode is set explicitly, whatever the umask: 0755 lets others list and
                      // enter the directory but not write in it. The row runs as the unprivileged
                      // user because root would write there regardless of the mode.
                      const QString readOnly = directory + QStringLiteral("/read-only");
                      fs::create_directory(readOnly.toStdString());
                      fs::permissions(readOnly.toStdString(),
                                      fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
                      return QStringList{kTarget, QStringLiteral("--log-dir"), readOnly};
                    },
                    true, EX_CANTCREAT, "impossible d'écrire kvz.log dans "},
        FailedStart{"PortInUse",
                    [](WatchProgramTest&, const QString&, int busyPort) {
                      return QStringList{kTarget, QStringLiteral("--metrics-listen"),
                                         QStringLiteral("127.0.0.1:") + QString::number(busyPort)};
                    },
                    false, EX_UNAVAILABLE, "impossible de servir les métriques sur 127.0.0.1:"},
        FailedStart{
            "AddressNotOfThisMachine",
            [](WatchProgramTest&, const QString&, int) {
              // The address belongs to a block reserved for documentation, so no interface of a
              // loopback-only namespace has it and binding to it fails.
              return QStringList{kTarget, QStringLiteral("--metrics-listen=192.0.2.1:9117")};
            },
            false, EX_UNAVAILABLE, "impossible de servir les métriques sur 192.0.2.1:9117 : "},
        FailedStart{"TextfileNotWritable",
                    [](WatchProgramTest&, const QString& directory, int) {
                      return QStringList{kTarget, QStringLiteral("--textfile"),
                                         directory + QStringLiteral("/none/kvz.prom")};
                    },
                    false, EX_CANTCREAT, "impossible d'écrire "},
        FailedStart{"NoIcmpRights",
                    [](WatchProgramTest&, const QString&, int) { return QStringList{kTarget}; },
                    true, EX_NOPERM, "impossible d'envoyer des échos ICMP : "}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

// The results of the first run are checked before the second, which overwrites them. Neither
// option may start monitoring, so kvz.log must have no line at the end.
TEST_F(WatchProgramTest, HelpAndVersionGoToStandardOutput) {
  ASSERT_NO_FATAL_FAILURE(run({QStringLiteral("--version")}));
  EXPECT_EQ(exitStatus_, 0);
  EXPECT_EQ(out_.rfind("kvz-watch ", 0), 0u) << out_;
  ASSERT_NO_FATAL_FAILURE(run({QStringLiteral("--help")}));
  EXPECT_EQ(exitStatus_, 0);
  EXPECT_NE(out_.find("--metrics-listen"), std::string::npos) << out_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(logOf(directory_.path()), "");
}

// As the service unit runs it: an unprivileged user whose only capability is CAP_NET_RAW,
// ambient, and no new privileges; the ping sockets are closed to its group here.
TEST_F(WatchProgramTest, RunsAsAnUnprivilegedUserWithOnlyCapNetRaw) {
  QProcess process;
  // asUser is false because setpriv, started as root, changes the user itself.
  configure(process, false);
  // setpriv replaces itself with the program by exec, so the process id signalled below is
  // kvz-watch's own. The capability must be inheritable before it can be ambient, and it must be
  // ambient to survive the exec of an unprivileged user. Port 0 lets the kernel choose a free one.
  process.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all,+net_raw"),
                 QStringLiteral("--ambient-caps=-all,+net_raw"),
                 QStringLiteral("--bounding-set=-all,+net_raw"), QStringLiteral("--no-new-privs"),
                 program(), kTarget, QStringLiteral("--metrics-listen=127.0.0.1:0")});
  ASSERT_TRUE(process.waitForStarted());
  // Time to start and to send some echoes: a missing right would show as a message on standard
  // error or a non-zero exit status.
  QThread::msleep(2500);
  ::kill(pid_t(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(5000));
  collect(process);
  EXPECT_EQ(exitStatus_, 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(linesIn(logOf(directory_.path())), 2) << "start and stop lines";
}

// The parameter is the number of the signal sent.
class StopSignals : public WatchProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignals, WriteOneStopLineAndExitZero) {
  QProcess process;
  ASSERT_NO_FATAL_FAILURE(startMonitoring(process, 2500));
  // Exactly the start line: no outage has been recorded so far, so the second line found after the
  // signal can be put down to the stop.
  ASSERT_EQ(linesIn(logOf(directory_.path())), 1) << logOf(directory_.path());
  ::kill(pid_t(process.processId()), GetParam());
  ASSERT_TRUE(process.waitForFinished(5000));
  collect(process);
  EXPECT_EQ(exitStatus_, 0) << err_;
  EXPECT_EQ(err_, "");
  const std::string log = logOf(directory_.path());
  EXPECT_EQ(linesIn(log), 2) << log;
  // kvz.log is in Windows-1252, where é and ê are the single bytes E9 and EA, hence the escapes in
  // place of UTF-8 text.
  EXPECT_EQ(log.rfind("D\xe9marrage surveillance :", 0), 0u) << log;
  // The match starts at the CR LF that ends the line before, which proves that the stop line
  // begins a line of its own. Those 2 bytes are taken off below, leaving 20 for "Arrêt
  // surveillance :", 10 for the date, 3 for " à ", 8 for the time and 2 for CR LF: 43.
  const std::size_t stop = log.find("\r\nArr\xeat surveillance :");
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_EQ(log.size() - stop - 2, 43u) << "one stop line, CR LF at its end: " << log;
}

// For a daemon SIGHUP is a request to reopen its files: kvz-watch says so on standard output
// and goes on monitoring; the start line came first.
TEST_F(WatchProgramTest, SighupKeepsMonitoring) {
  QProcess process;
  ASSERT_NO_FATAL_FAILURE(startMonitoring(process, 1500));
  ::kill(pid_t(process.processId()), SIGHUP);
  // False is the wanted result: the wait ran out with the program still alive, whereas the default
  // action of SIGHUP would have ended it. The second signal shows that the first did not use up
  // the handling.
  EXPECT_FALSE(process.waitForFinished(2500)) << "ended by SIGHUP";
  ::kill(pid_t(process.processId()), SIGHUP);
  // Leaves time for the second request to be reported before SIGTERM ends the program; its line is
  // counted below.
  QThread::msleep(500);
  ::kill(pid_t(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(5000));
  collect(process);
  EXPECT_EQ(exitStatus_, 0) << err_;
  EXPECT_EQ(err_, "");
  // The first output line is checked in two pieces, since the rest of the text between them is
  // left open.
  EXPECT_EQ(out_.rfind("kvz-watch 4", 0), 0u) << out_;
  EXPECT_NE(out_.find(" surveille 127.0.0.1 ; journal "), std::string::npos) << out_;
  std::size_t reopened = 0;
  // Moving one past the last match keeps find from returning the same one for ever. The leading
  // newline requires each report to start a line after the first.
  for (std::size_t at = 0; (at = out_.find("\nSIGHUP : kvz.log rouvert", at)) != std::string::npos;
       ++at)
    ++reopened;
  EXPECT_EQ(reopened, 2u) << out_;
  EXPECT_EQ(linesIn(logOf(directory_.path())), 2) << "one start line, one stop line";
}

// The names must be unique: a third signal added to the values would also be called Sigint unless
// this function is extended.
INSTANTIATE_TEST_SUITE_P(WatchProgram, StopSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

}  // namespace

// No French Qt texts are installed here, unlike in the in-process tests: the messages compared are
// written by the started program, in its own process.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
