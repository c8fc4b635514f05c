#include "watch/line_watch.h"

#include <gtest/gtest.h>
#include <sysexits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "evidence/evidence_reader.h"
#include "evidence/outage_cause.h"
#include "metrics/line_metrics.h"
#include "monitor/probe_cycle.h"
#include "tests/metrics/exposition_reader.h"
#include "tests/monitor/log_lock_holder.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "tests/support/fake_side_echoes.h"
#include "watch/french_qt_texts.h"
#include "watch/start_error.h"

namespace kvz::watch {
namespace {

using testing::sampleValue;

// What a FILE* received, read back from the start.
std::string contentsOf(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

int linesIn(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// kvz-watch's monitor on the fake probe platform and a fake clock; the test plays the timer.
class LineWatchTest : public ::testing::Test {
 protected:
  LineWatchTest() { options_.logDir = QString::fromStdString(directory_.path().string()); }
  ~LineWatchTest() override {
    std::fclose(events_);
    std::fclose(errors_);
  }

  std::unique_ptr<LineWatch> make() {
    return std::make_unique<LineWatch>(options_, clock_, probePlatform_.platform(), events_,
                                       errors_, [] { return 1'700'000'000.0; });
  }
  void tick(LineWatch& watch) {
    watch.tick();
    QCoreApplication::processEvents();
    clock_.advance(1000);
  }
  double metric(const LineWatch& watch, const std::string& name,
                const std::string& labelPart = {}) {
    return sampleValue(watch.metrics().exposition(), name, labelPart).value_or(-1);
  }
  // kvz.log's bytes; empty when there is no such file (or a directory of that name).
  std::string log() const {
    const std::filesystem::path path = directory_.path() / "kvz.log";
    return std::filesystem::is_regular_file(path) ? testing::readBytes(path) : std::string();
  }

  testing::ScopedLocale locale_{"fr_FR.UTF-8"};
  testing::TemporaryWorkingDirectory directory_;
  testing::FakeClock clock_;
  testing::FakeProbePlatform probePlatform_;
  WatchOptions options_{QStringLiteral("192.168.1.1"), {}, {}, {}};
  std::FILE* events_ = std::tmpfile();
  std::FILE* errors_ = std::tmpfile();
};

TEST_F(LineWatchTest, RunsTheProbeCycleAndKeepsTheFiguresInStepWithKvzLog) {
  auto watch = make();
  watch->start();
  EXPECT_EQ(linesIn(log()), 1) << "the start line";
  probePlatform_.queueReply(20);
  probePlatform_.queueReply(20);
  for (int i = 0; i < 15; ++i) probePlatform_.queueNoReply();
  probePlatform_.queueReply(20);
  probePlatform_.queueReply(30);
  for (int i = 0; i < 19; ++i) {
    tick(*watch);
    // At every tick: one outage counted for each record in kvz.log (after the start line).
    EXPECT_EQ(metric(*watch, "kvz_outages_total"), linesIn(log()) - 1) << "tick " << i;
  }
  EXPECT_EQ(metric(*watch, "kvz_outages_total"), 1);
  EXPECT_EQ(metric(*watch, "kvz_outage_seconds_total"), 15);
  EXPECT_EQ(metric(*watch, "kvz_timeouts_total"), 0);
  EXPECT_EQ(metric(*watch, "kvz_line_up"), 1);
  EXPECT_EQ(metric(*watch, "kvz_echo_requests_sent_total"), probePlatform_.echoesSent());
  EXPECT_EQ(metric(*watch, "kvz_echo_requests_sent_total"), 19);
  EXPECT_EQ(metric(*watch, "kvz_echo_replies_received_total"), 4);
  EXPECT_EQ(metric(*watch, "kvz_echo_round_trip_seconds_count"), 4);
  EXPECT_NE(log().find(" 00:00:15\r\n"), std::string::npos) << log();

  // What is watched, then the event list, in UTF-8, one line each.
  const std::string events = contentsOf(events_);
  EXPECT_EQ(linesIn(events), 4) << events;
  EXPECT_EQ(events.rfind("kvz-watch surveille 192.168.1.1 ; journal ", 0), 0u) << events;
  EXPECT_NE(events.find("\nEtat connecté 14/12/2012 07:56:3"), std::string::npos) << events;
  EXPECT_NE(events.find("\nDéconnexion 14/12/2012 07:56:"), std::string::npos) << events;
  EXPECT_NE(events.find(" (00:00:15) Problème internet ?\n"), std::string::npos) << events;
  EXPECT_EQ(contentsOf(errors_), "");

  EXPECT_TRUE(watch->stop());
  // "Arrêt surveillance :14/12/2012 à 07:56:53" CR LF: 43 bytes in Windows-1252.
  EXPECT_EQ(log().rfind("Arr\xeat surveillance :14/12/2012 \xe0 07:56:"), log().size() - 43)
      << log();
}

// Another program holds a lock on kvz.log when an outage ends: the ticks go on, and the record
// is written once the lock goes, exactly once; a wait over 10 s is said once.
class LockedLogAtOutageEndTest : public LineWatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(LockedLogAtOutageEndTest, RecordIsWrittenOnceTheLockGoesExactlyOnce) {
  const int heldMs = GetParam();
  auto watch = make();
  watch->start();
  probePlatform_.queueReply(20);
  for (int i = 0; i < 15; ++i) probePlatform_.queueNoReply();
  for (int i = 0; i < 16; ++i) tick(*watch);
  testing::LogLockHolder holder(testing::LogLockHolder::Kind::SharedInAnotherProcess,
                                (directory_.path() / "kvz.log").string());
  ASSERT_TRUE(holder.held());
  // The line comes back while kvz.log is locked; the monitor goes on, a tick a (real) second.
  QElapsedTimer held;
  held.start();
  while (held.elapsed() < heldMs) {
    probePlatform_.queueReply(20);
    QElapsedTimer tickTime;
    tickTime.start();
    tick(*watch);
    EXPECT_LT(tickTime.elapsed(), 500) << "a tick waits for no lock";
    const qint64 next = held.elapsed() + 1000;
    while (held.elapsed() < next && held.elapsed() < heldMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50), QThread::msleep(20);
  }
  EXPECT_EQ(linesIn(log()), 1) << "only the start line while locked: " << log();
  EXPECT_EQ(metric(*watch, "kvz_outages_total"), 1);

  holder.release();
  QElapsedTimer after;
  after.start();
  while (linesIn(log()) < 2 && after.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  const std::string written = log();
  EXPECT_EQ(linesIn(written), 2) << written;
  std::size_t records = 0;
  for (std::size_t at = written.find(" 00:00:15\r\n"); at != std::string::npos;
       at = written.find(" 00:00:15\r\n", at + 1))
    ++records;
  EXPECT_EQ(records, 1u) << written;

  const std::string errors = contentsOf(errors_);
  std::size_t said = 0;
  for (std::size_t at = errors.find("est verrouill"); at != std::string::npos;
       at = errors.find("est verrouill", at + 1))
    ++said;
  EXPECT_EQ(said, heldMs > 10'000 ? 1u : 0u) << errors;
  EXPECT_TRUE(watch->stop());
  EXPECT_EQ(linesIn(log()), 3);
}

INSTANTIATE_TEST_SUITE_P(HeldFor, LockedLogAtOutageEndTest, ::testing::Values(2'000, 30'000),
                         [](const auto& info) {
                           return std::to_string(info.param / 1000) + "Seconds";
                         });

// The page shows the line's whole history: offered beyond the loopback, it is said on the error
// stream at the start; on the loopback nothing is said.
TEST_F(LineWatchTest, APageOfferedBeyondTheLoopbackIsWarnedOf) {
  for (const char* listen : {"127.0.0.1:0", "[::1]:0", "0.0.0.0:0"}) {
    SCOPED_TRACE(listen);
    std::rewind(errors_);
    ASSERT_EQ(::ftruncate(::fileno(errors_), 0), 0);
    options_.metricsListen = QString::fromLatin1(listen);
    auto watch = make();
    const std::string errors = contentsOf(errors_);
    if (std::string(listen) == "0.0.0.0:0") {
      EXPECT_EQ(errors,
                "kvz-watch : attention : la page et les métriques sont servies au-delà de cette "
                "machine, sur 0.0.0.0:0 ; quiconque peut joindre cette adresse voit "
                "l'historique de la ligne\n");
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

// The journal's first line of a session names the target, kvz.log and where the metrics go,
// before any outcome: a line down from the start still leaves it.
TEST_F(LineWatchTest, StartLineSaysWhatIsWatchedAndWhereEverythingGoes) {
  options_.metricsListen = QStringLiteral("127.0.0.1:0");
  options_.textfile = QString::fromStdString((directory_.path() / "kvz.prom").string());
  auto watch = make();
  watch->start();
  const std::string expected =
      "kvz-watch surveille 192.168.1.1 ; journal " + (directory_.path() / "kvz.log").string() +
      " ; métriques sur http://127.0.0.1:" + std::to_string(watch->metricsPort()) +
      "/metrics ; page sur http://127.0.0.1:" + std::to_string(watch->metricsPort()) +
      "/ ; fichier texte " + (directory_.path() / "kvz.prom").string() + "\n";
  EXPECT_NE(watch->metricsPort(), 0);
  EXPECT_EQ(contentsOf(events_), expected);
}

// SIGHUP: kvz.log moved away (log rotation) is made again at once, the text file deleted is
// written again, one line says so, and monitoring goes on with the same figures.
TEST_F(LineWatchTest, ReopenMakesAMovedLogAndTheTextFileAgainAndMonitoringGoesOn) {
  const std::filesystem::path textfile = directory_.path() / "kvz.prom";
  options_.textfile = QString::fromStdString(textfile.string());
  auto watch = make();
  watch->start();
  probePlatform_.queueReply(20);
  probePlatform_.queueReply(20);
  tick(*watch);
  std::filesystem::rename(directory_.path() / "kvz.log", directory_.path() / "kvz.log.1");
  std::filesystem::remove(textfile);

  watch->reopen();
  EXPECT_TRUE(std::filesystem::is_regular_file(directory_.path() / "kvz.log"));
  EXPECT_EQ(log(), "");
  ASSERT_TRUE(std::filesystem::is_regular_file(textfile));
  EXPECT_EQ(sampleValue(testing::readBytes(textfile), "kvz_echo_requests_sent_total"), 1);
  const std::string events = contentsOf(events_);
  EXPECT_NE(events.find("\nSIGHUP : kvz.log rouvert, kvz.db à jour, fichier texte réécrit ; la "
                        "surveillance continue\n"),
            std::string::npos)
      << events;

  tick(*watch);
  EXPECT_EQ(metric(*watch, "kvz_echo_requests_sent_total"), 2);
  EXPECT_TRUE(watch->stop());
  EXPECT_EQ(log().rfind("Arr\xeat surveillance :", 0), 0u) << log();
  EXPECT_EQ(contentsOf(errors_), "");
}

// A log directory gone when SIGHUP comes is reported; monitoring goes on.
TEST_F(LineWatchTest, ReopenReportsWhatItCannotReopen) {
  const std::filesystem::path logDir = directory_.path() / "logs";
  std::filesystem::create_directory(logDir);
  options_.logDir = QString::fromStdString(logDir.string());
  auto watch = make();
  watch->start();
  std::filesystem::remove_all(logDir);
  watch->reopen();
  const std::string errors = contentsOf(errors_);
  EXPECT_EQ(errors.rfind("kvz-watch : kvz.log : ", 0), 0u) << errors;
  EXPECT_EQ(linesIn(errors), 1) << errors;
  probePlatform_.queueReply(20);
  tick(*watch);
  EXPECT_EQ(metric(*watch, "kvz_echo_requests_sent_total"), 1);
}

TEST_F(LineWatchTest, FailedLookupsAreCountedByCode) {
  options_.target = QStringLiteral("failing.kvz.test");
  probePlatform_.setHostError("failing.kvz.test", 11003);
  auto watch = make();
  watch->start();
  for (int i = 0; i < 3; ++i) tick(*watch);
  EXPECT_EQ(metric(*watch, "kvz_lookup_failures_total", "code=\"11003\""), 3);
}

// A mistyped name: said once on standard error, and never the line's failure.
TEST_F(LineWatchTest, NameThatDoesNotExistIsSaidOnceAndNeverRecorded) {
  options_.target = QStringLiteral("wwww.kvz.test");
  probePlatform_.setHostError("wwww.kvz.test", 11001);
  auto watch = make();
  watch->start();
  for (int i = 0; i < 15; ++i) tick(*watch);
  EXPECT_EQ(contentsOf(errors_),
            "kvz-watch : « wwww.kvz.test » n'existe pas (le serveur de noms répond NXDOMAIN) : "
            "cette cible ne peut pas être surveillée\n");
  EXPECT_EQ(metric(*watch, "kvz_line_up"), 0);
  EXPECT_LE(metric(*watch, "kvz_lookup_failures_total", "code=\"11001\""), 0) << "none counted";
  EXPECT_EQ(metric(*watch, "kvz_outages_total"), 0);
  EXPECT_TRUE(watch->stop());
  EXPECT_EQ(contentsOf(events_).find("Déconnexion"), std::string::npos);
}

// A name server that stops answering: the last address is echoed while the lookup may still
// answer; silent for the whole bound, the lookup is a failed one, so the line is found lost,
// and back once the name answers again.
TEST_F(LineWatchTest, LineIsDownWhileTheLookupDoesNotAnswer) {
  options_.target = QStringLiteral("line.kvz.test");
  probePlatform_.setHostAddress("line.kvz.test", "10.1.2.3");
  probePlatform_.setDefaultReply(20);
  auto watch = make();
  watch->start();
  for (int i = 0; i < 3; ++i) tick(*watch);
  EXPECT_EQ(metric(*watch, "kvz_line_up"), 1);
  probePlatform_.setAnswerImmediately(false);
  tick(*watch);  // its lookup is held
  for (std::uint64_t i = 1; i < monitor::ProbeCycle::kNameServiceSilenceTicks; ++i) {
    tick(*watch);
    EXPECT_EQ(metric(*watch, "kvz_line_up"), 1) << "the last address still answers";
  }
  tick(*watch);  // still no answer: a failed lookup
  EXPECT_EQ(metric(*watch, "kvz_line_up"), 0);
  EXPECT_EQ(metric(*watch, "kvz_lookup_failures_total", "code=\"11002\""), 1);
  EXPECT_EQ(metric(*watch, "kvz_outages_total"), 0) << "counted once it is back";
  probePlatform_.setAnswerImmediately(true);
  probePlatform_.releaseLookups();
  tick(*watch);
  EXPECT_EQ(metric(*watch, "kvz_line_up"), 1);
}

TEST_F(LineWatchTest, LostStopLineIsReported) {
  auto watch = make();
  watch->start();
  // A moved log is made again by the next line; a directory in its place cannot be.
  std::filesystem::remove(directory_.path() / "kvz.log");
  std::filesystem::create_directory(directory_.path() / "kvz.log");
  EXPECT_FALSE(watch->stop());
  EXPECT_EQ(contentsOf(errors_), "kvz-watch : kvz.log : Accès au fichier refusé\n");
}

struct StartFailure {
  const char* name;
  void (*prepare)(WatchOptions& options, testing::FakeProbePlatform& platform,
                  const std::filesystem::path& directory);
  int exitStatus;
  const char* message;  // the start of the message
};

class StartFailures : public LineWatchTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailures, StopBeforeKvzLogGetsALine) {
  GetParam().prepare(options_, probePlatform_, directory_.path());
  try {
    auto watch = make();
    FAIL() << "started";
  } catch (const StartError& error) {
    EXPECT_EQ(error.exitStatus(), GetParam().exitStatus);
    EXPECT_EQ(std::string(error.what()).rfind(GetParam().message, 0), 0u) << error.what();
  }
  EXPECT_EQ(log(), "");
  EXPECT_EQ(probePlatform_.echoesSent(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    LineWatch, StartFailures,
    ::testing::Values(
        StartFailure{"LogDirectoryMissing",
                     [](WatchOptions& options, testing::FakeProbePlatform&,
                        const std::filesystem::path& directory) {
                       options.logDir = QString::fromStdString((directory / "none").string());
                     },
                     EX_CANTCREAT, "impossible d'écrire kvz.log dans "},
        StartFailure{
            "LogNameIsADirectory",
            [](WatchOptions&, testing::FakeProbePlatform&, const std::filesystem::path& directory) {
              std::filesystem::create_directory(directory / "kvz.log");
            },
            EX_CANTCREAT, "impossible d'écrire kvz.log dans "},
        StartFailure{"TextfileDirectoryMissing",
                     [](WatchOptions& options, testing::FakeProbePlatform&,
                        const std::filesystem::path& directory) {
                       options.textfile =
                           QString::fromStdString((directory / "none" / "kvz.prom").string());
                     },
                     EX_CANTCREAT, "impossible d'écrire "},
        StartFailure{"NoIcmpHandle",
                     [](WatchOptions&, testing::FakeProbePlatform& platform,
                        const std::filesystem::path&) { platform.failIcmpCreateFile(5); },
                     EX_NOPERM, "impossible d'envoyer des échos ICMP : Unable to get ping handle"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

// kvz-watch keeps the line's evidence as the window does, in kvz.db beside its kvz.log.
class LineWatchEvidenceTest : public LineWatchTest {
 protected:
  static constexpr std::int64_t kUnixEpochInClockMs = 25'569LL * 86'400'000;  // 1970-01-01

  evidence::UnixMs unixNow() const { return clock_.wallMs() - kUnixEpochInClockMs; }
  void record(LineWatch& watch) {
    watch.recordEvidence(sideEchoes_, [this] { return unixNow(); });
  }
  std::filesystem::path database() const { return directory_.path() / "kvz.db"; }

  testing::FakeSideEchoes sideEchoes_;
};

TEST_F(LineWatchEvidenceTest, KeepsTheSessionItsMinutesAndATimeOutWithItsCause) {
  auto watch = make();
  watch->start();
  record(*watch);
  const evidence::UnixMs startedAt = unixNow();
  for (int i = 0; i < 5; ++i) probePlatform_.queueReply(20);
  for (int i = 0; i < 4; ++i) probePlatform_.queueNoReply();
  for (int i = 0; i < 5; ++i) tick(*watch);
  // The cable pulled: no route, so no echo to the box either.
  sideEchoes_.setGateway(probe::SideEchoes::Outcome::NotSent);
  for (int i = 0; i < 4; ++i) tick(*watch);
  sideEchoes_.setGateway(probe::SideEchoes::Outcome::Answered);
  for (int i = 0; i < 61; ++i) tick(*watch);
  const evidence::UnixMs stoppedAt = unixNow();
  EXPECT_TRUE(watch->stop());
  QCoreApplication::processEvents();

  evidence::EvidenceReader reader(database());
  const auto sessions = reader.sessions(0, INT64_MAX);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].startedAt, startedAt);
  EXPECT_EQ(sessions[0].stoppedAt, stoppedAt);
  // 07:56:34 to 07:57:43.
  const auto minutes = reader.minutes(0, INT64_MAX);
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(minutes[0].echoesSent + minutes[1].echoesSent, 70);
  EXPECT_EQ(minutes[0].echoesLost + minutes[1].echoesLost, 4);
  EXPECT_EQ(minutes[0].gatewaySent + minutes[1].gatewaySent, 66);
  const auto outages = reader.outages(0, INT64_MAX);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(outages[0].kind, evidence::OutageKind::TimeOut);
  EXPECT_EQ(evidence::causeText(outages[0]), "réseau local");
  EXPECT_EQ(linesIn(log()), 2) << "a time-out is never in kvz.log";
  EXPECT_EQ(contentsOf(errors_), "");
}

TEST_F(LineWatchEvidenceTest, DatabaseThatCannotBeOpenedIsReportedOnceOnTheErrorStream) {
  std::filesystem::create_directory(database());
  auto watch = make();
  watch->start();
  record(*watch);
  for (int i = 0; i < 65; ++i) tick(*watch);
  EXPECT_TRUE(watch->stop());
  QCoreApplication::processEvents();
  const std::string errors = contentsOf(errors_);
  EXPECT_EQ(linesIn(errors), 1) << errors;
  EXPECT_EQ(errors.rfind("kvz-watch : Impossible d'ouvrir la base de données", 0), 0u) << errors;
  EXPECT_EQ(metric(*watch, "kvz_echo_requests_sent_total"), 65) << "monitoring went on";
  EXPECT_EQ(linesIn(log()), 2) << "the start and stop lines";
}

}  // namespace
}  // namespace kvz::watch

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // As kvz-watch runs: Qt's own texts in French.
  if (!kvz::watch::installFrenchQtTexts(application)) {
    std::fprintf(stderr, "Qt's French translation is missing (qt6-translations-l10n)\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
