#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "evidence/wall_clock.h"
#include "monitor/monitor_view.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/desktop_opener.h"
#include "probe/probe_platform.h"
#include "ui/dialogs.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kvz::monitor {
class OutageListener;
class OutcomeEvaluator;
}  // namespace kvz::monitor

namespace kvz::probe {
class SideEchoes;
class TPing;
}  // namespace kvz::probe

namespace kvz::session {
class LineSession;
}

namespace kvz::ui {

class LineHistory;
class TShape;
class TTextTrayIcon;

// The program's only window: the latest echo result, the event list, the four counters on the
// status panel, the target box with its presets and the command buttons, plus the tray icon
// and its menu. It shows what the monitor reports and forwards its handlers to the monitor.
class TForm1 : public QWidget, public monitor::MonitorView {
  Q_OBJECT

 public:
  // Builds every control and component (the timer armed, the tray icon shown in the waiting
  // colour, the ping component started), then runs FormCreate. Throws when the ping component
  // cannot start; errors of FormCreate itself are reported and creation goes on.
  explicit TForm1(const platform::Clock& clock = platform::systemClock(),
                  const probe::ProbePlatform& probePlatform = probe::ProbePlatform::system(),
                  platform::DesktopOpener& opener = platform::systemDesktopOpener(),
                  platform::Beeper& beeper = platform::systemBeeper(),
                  Dialogs& dialogs = standardDialogs());
  ~TForm1() override;

  // The design caption, extended at start with the start date and time.
  static inline const QString kDesignCaption = QStringLiteral("K.V.Z. V4");

  // Controls, from top to bottom.
  QLabel* Label1;
  QLineEdit* Edit1;
  QPlainTextEdit* Memo1;
  QPushButton* Button7;
  QPushButton* Button8;
  QPushButton* Button12;
  QPushButton* Button13;
  QPushButton* Button9;
  QPushButton* Button10;
  QPushButton* Button11;
  QPushButton* Button14;
  QPushButton* Button15;
  QLabel* Label10;
  QLineEdit* Edit2;
  QPushButton* Button6;
  TShape* Shape1;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label8;
  QLabel* Label9;
  QCheckBox* Checksilent;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button16;
  QPushButton* Button1;
  QPushButton* Button5;
  QPushButton* Button4;
  QProgressBar* ProgressBar1;

  // Components.
  QTimer* Timer1;
  TTextTrayIcon* TextTrayIcon1;
  QMenu* PopupMenu1;
  QAction* Quitter1;
  QAction* Restaurer1;
  QAction* Rduire1;
  QAction* Voirlefichierdelog1;
  QAction* N3;
  // Opens the line's history window.
  QAction* Historiquedelaligne1;
  // A check item: whether the desktop starts KVZ at log-in (the user's autostart entry exists).
  QAction* Lancerlouverturedesession1;
  // The monitoring session's ping component.
  probe::TPing* Ping1;

  // Start and stop.
  void FormCreate();
  void FormCloseQuery(bool& CanClose);
  void Quitter1Click();

  // The tick, forwarded to the probe cycle (which handles Ping1's lookup and echo events).
  void Timer1Timer();

  // Window commands.
  void Button1Click();  // help
  void Button2Click();  // reset
  void Button3Click();  // log file
  void Button4Click();  // quit
  void Button5Click();  // hide
  void Button6Click();  // apply
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();
  void Button12Click();
  void Button13Click();
  void Button14Click();
  void Button15Click();
  void Button16Click();  // web page
  void Edit2Change();
  void ChecksilentClick();
  void Rduire1Click();
  void Restaurer1Click();
  void Voirlefichierdelog1Click();
  void Lancerlouverturedesession1Click();  // its check mark already toggled
  void Historiquedelaligne1Click();

  // The application is asked to quit without a close event reaching the window (the session
  // manager ends the program while the window is hidden). Runs FormCloseQuery unless the stop
  // line is written already; true when monitoring stops, false when the stop line failed (the
  // error is reported and the program runs on).
  bool requestClose();
  // The session manager's question at the end of the desktop session: writes the stop line
  // unless it is written already, and answers whether the session may end (false when the
  // stop line failed; the error is reported). The program runs on until the session manager
  // ends it, or for good if the end of the session is cancelled.
  bool endOfSession();
  // A termination signal: monitoring stops whatever happens, since a signal is not a question
  // the user can refuse. Writes the stop line unless it is written already and opens no box.
  // Returns the message of a stop line that could not be written, or an empty text.
  QString stopOnSignal();
  // Monitoring has stopped (the stop line is written) and the end has been requested.
  bool isStopping() const { return stopping_; }

  // The target being watched.
  QString PingTarget() const;
  const monitor::OutcomeEvaluator& evaluator() const;
  // Something else that hears of each outage (desktop notifications); it must outlive the
  // window.
  void addOutageListener(monitor::OutageListener& listener);
  // Keeps the line's evidence from now on, in kvz.db beside kvz.log: each probe with the echoes
  // beside the target's (sideEchoes must outlive the window), its moments read on wallClock.
  // A database that cannot be opened or written is reported once in the error box and
  // monitoring goes on. Wherever monitoring stops, everything is written before it ends; the
  // end of the desktop session writes everything so far.
  void recordEvidence(probe::SideEchoes& sideEchoes,
                      evidence::WallClock wallClock = evidence::systemWallClockMs);

  // Whether the desktop has a notification area to keep the program reachable while the window
  // is hidden; where it has none, hiding minimises instead. Replaceable for tests.
  void setTrayAvailabilityCheck(std::function<bool()> check) { trayAvailable_ = std::move(check); }

  // MonitorView.
  void setStatusText(const QString& text) override;
  void setStatusColour(monitor::StatusColour colour) override;
  void appendEventLine(const QString& line) override;
  void setCounterText(monitor::Counter counter, const QString& text) override;
  void setActivityPosition(int position) override;
  void beep() override;

 signals:
  // Monitoring has stopped (Quit confirmed, or a close accepted): the application should end.
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build(const probe::ProbePlatform& probePlatform);
  void buildControls();
  void buildComponents();
  void connectHandlers();
  void setFocusOrder();
  void describeAccessibly();
  void describeState(monitor::StatusColour colour);
  void describeCounter(monitor::Counter counter);
  // A counter's caption and the label holding its number.
  std::pair<QLabel*, QLabel*> counterLabels(monitor::Counter counter) const;
  void selectPreset(QPushButton* preset);
  bool runCloseQuery();
  void stopMonitoring();

  const platform::Clock& clock_;
  platform::DesktopOpener& opener_;
  platform::Beeper& beeper_;
  Dialogs& dialogs_;
  std::function<bool()> trayAvailable_;
  // The session's history in memory and its window; it outlives the session's evidence that
  // feeds it (the session ends first, in the destructor).
  std::unique_ptr<LineHistory> history_;
  std::unique_ptr<session::LineSession> session_;
  bool stopping_ = false;  // the stop line is written and the end requested
  // Written by a close query that did not end the program (the end of the session).
  bool stopLineWritten_ = false;
};

// The main window, from the start of its creation until its destruction.
extern TForm1* Form1;

}  // namespace kvz::ui
