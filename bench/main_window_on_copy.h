// The real main window as the history benchmarks measure it: on a fake clock and a fake echo
// service (no packet leaves the process), its evidence written to a copy of a kvz.db in a
// folder of its own, its wall clock five minutes after the copy's last session.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <optional>

#include "evidence/evidence_reader.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probe_platform.h"
#include "tests/support/fake_side_echoes.h"
#include "tests/ui/window_fixture.h"
#include "ui/main_window.h"

namespace kvz::bench {

// When the database's last session ended (or began, when it never stopped); nothing without one.
inline std::optional<evidence::UnixMs> lastSessionEnd(const char* database) {
  const evidence::EvidenceReader reader(database);
  const auto sessions = reader.sessions(std::numeric_limits<evidence::UnixMs>::min(),
                                        std::numeric_limits<evidence::UnixMs>::max());
  if (sessions.empty()) return std::nullopt;
  return sessions.back().stoppedAt.value_or(sessions.back().startedAt);
}

// A folder of its own holding a copy of the database, made the current one (and the settings'
// folder), before the window is made.
struct CopiedDatabaseFolder {
  explicit CopiedDatabaseFolder(const char* database) {
    copied = QFile::copy(QString::fromLocal8Bit(database), work.filePath(QStringLiteral("kvz.db")));
    QDir::setCurrent(work.path());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
  }
  QTemporaryDir work;
  bool copied = false;
};

class MainWindowOnCopy {
 public:
  MainWindowOnCopy(const char* database, evidence::UnixMs lastSessionEnd)
      : folder_(database),
        wall_(lastSessionEnd + 5 * 60'000),
        form_(clock_, probe_.platform(), opener_, beeper_, dialogs_) {
    probe_.setHostAddress("www.google.fr", "203.0.113.7");
    probe_.setDefaultReply(12);
    form_.Timer1->stop();
    form_.recordEvidence(sideEchoes_, [this] { return wall_; });
    form_.show();
  }

  bool copied() const { return folder_.copied; }
  ui::TForm1& form() { return form_; }
  // One second on both clocks, then the window's tick (what it posts is left to the caller's
  // event loop).
  void tick() {
    clock_.advance(1000);
    wall_ += 1000;
    form_.Timer1Timer();
  }

 private:
  CopiedDatabaseFolder folder_;
  testing::FakeClock clock_;
  testing::FakeProbePlatform probe_;
  testing::FakeSideEchoes sideEchoes_;
  ui::testing::RecordingOpener opener_;
  ui::testing::CountingBeeper beeper_;
  ui::testing::ScriptedDialogs dialogs_;
  evidence::UnixMs wall_;
  ui::TForm1 form_;
};

}  // namespace kvz::bench
