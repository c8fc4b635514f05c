#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>
#include <iterator>

#include "evidence/database_location.h"
#include "evidence/wall_clock.h"
#include "monitor/time_text.h"
#include "monitor/trimmed_text.h"
#include "platform/autostart_entry.h"
#include "session/line_session.h"
#include "ui/caption_hints.h"
#include "ui/centred_placement.h"
#include "ui/check_mark_style.h"
#include "ui/handler_guard.h"
#include "ui/help_text.h"
#include "ui/kept_picture_style.h"
#include "ui/line_history.h"
#include "ui/presets.h"
#include "ui/status_shape.h"
#include "ui/text_tray_icon.h"
#include "ui/tick_relay.h"
#include "ui/window_fonts.h"

namespace kvz::ui {

TForm1* Form1 = nullptr;

namespace {

// A caption with the title and a thin frame: no minimise or maximise (the window is not
// resizable). The close function stays with the window manager, so that its own ways of closing
// (Alt+F4, a taskbar's menu) reach the close path. Qt adds a window menu to these flags; the
// window's CaptionHints ask the window manager for the caption without it.
constexpr Qt::WindowFlags kFrameFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
constexpr int kClientWidth = 448;
constexpr int kClientHeight = 636;
constexpr int kDefaultFontHeight = 11;
constexpr int kTargetFontHeight = 19;
const QColor kMaroon(128, 0, 0);
const QColor kWindowFrame(0, 0, 0);

QColor toColor(monitor::StatusColour colour) {
  return QColor::fromRgb(QRgb(monitor::statusRgb(colour)));
}

template <typename Control>
Control* place(Control* control, int left, int top, int width, int height,
               const QString& hint = {}) {
  control->setGeometry(left, top, width, height);
  if (!hint.isEmpty()) control->setToolTip(hint);
  return control;
}

QLabel* makeLabel(QWidget* form, const QString& text, int left, int top, int width, int height,
                  const QString& hint = {}) {
  auto* label = place(new QLabel(text, form), left, top, width, height, hint);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QPushButton* makeButton(QWidget* form, const QString& text, int left, int top, int width,
                        int height, const QString& hint = {}) {
  auto* button = place(new QPushButton(text, form), left, top, width, height, hint);
  button->setAutoDefault(false);
  return button;
}

// A label sized to its text, as the window's labels are: the left edge stays, or the right
// edge for a right-aligned one.
void fitLabelToText(QLabel* label, bool keepRightEdge) {
  const int width = label->fontMetrics().horizontalAdvance(label->text());
  QRect bounds = label->geometry();
  if (keepRightEdge)
    bounds.setLeft(bounds.right() + 1 - width);
  else
    bounds.setWidth(width);
  label->setGeometry(bounds);
}

// What a screen reader says for a control: its name (read with the control's own text or value)
// and, on request, its longer description.
void describeForScreenReaders(QWidget* control, const QString& name, const QString& description) {
  control->setAccessibleName(name);
  control->setAccessibleDescription(description);
}

// The state in words, as the status panel's hint names its colours.
QString stateWords(monitor::StatusColour colour) {
  switch (colour) {
    case monitor::StatusColour::Connected:
      return QStringLiteral("Connecté");
    case monitor::StatusColour::NotConnected:
      return QStringLiteral("Déconnecté");
    case monitor::StatusColour::Waiting:
      break;
  }
  return QStringLiteral("en attente connexion");
}

}  // namespace

TForm1::TForm1(const platform::Clock& clock, const probe::ProbePlatform& probePlatform,
               platform::DesktopOpener& opener, platform::Beeper& beeper, Dialogs& dialogs)
    : QWidget(nullptr, kFrameFlags),
      clock_(clock),
      opener_(opener),
      beeper_(beeper),
      dialogs_(dialogs),
      trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  Form1 = this;
  try {
    build(probePlatform);
  } catch (...) {
    Form1 = nullptr;
    throw;
  }
  // A start-up error (the log file) is reported and the window still comes up.
  runGuarded([this] { FormCreate(); });
}

void TForm1::build(const probe::ProbePlatform& probePlatform) {
  setWindowTitle(kDesignCaption);
  setFont(sansFontOfCharacterHeight(kDefaultFontHeight));
  setFixedSize(kClientWidth, kClientHeight);
  // Hints show under the resting pointer whether or not the window has had the focus, as the
  // desktop's own controls do.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  new CentredPlacement(this, &virtualDesktopArea);
  new CaptionHints(this);
  buildControls();
  buildComponents();
  // The session, with its ping component, last: when the component cannot start, the window
  // is not made at all.
  session_ = std::make_unique<session::LineSession>(session::SessionSetup{
      .clock = clock_,
      // The bare name, in the working directory.
      .logPath = "kvz.log",
      .view = *this,
      .probePlatform = probePlatform,
      .target = kDefaultTarget,
      .processPendingMessages = &ui::processPendingMessages,
      // A long wait for kvz.log's lock and kvz.db's problems go to the error box, as any
      // handler's error does.
      .report = [](const QString& message) { reportError(message); },
      // What escapes a lookup answer reaches the application's backstop, or the tick that let
      // it run.
      .runLookupAnswer = {},
  });
  Ping1 = &session_->ping();
  history_ = std::make_unique<LineHistory>(
      evidence::databaseBesideLog(std::filesystem::absolute(session_->log().path())),
      evidence::systemWallClockMs);
  connectHandlers();
  setFocusOrder();
}

TForm1::~TForm1() {
  Timer1->stop();
  // Ends the session (everything written) unless a stop path has already.
  session_.reset();
  Ping1 = nullptr;
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildControls() {
  Label1 = makeLabel(this, QStringLiteral("Ping Moyen"), 0, 4, 56, 13);
  Edit1 = place(new QLineEdit(QStringLiteral("Temps de réponse en ms"), this), 64, 0, 265, 21,
                QStringLiteral("Résultat du ping"));
  Memo1 = place(new QPlainTextEdit(this), 3, 23, 439, 392,
                QStringLiteral("c'est la fenêtre de log qui enregistre tous les événements"));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);

  Button7 = makeButton(this, kPresetButton7, 13, 422, 75, 17);
  Button8 = makeButton(this, kPresetButton8, 104, 422, 117, 17);
  Button12 = makeButton(this, kPresetButton12, 233, 422, 89, 17);
  Button13 = makeButton(this, kPresetButton13, 338, 422, 87, 17);
  Button9 = makeButton(this, kPresetButton9, 10, 445, 66, 17);
  Button10 = makeButton(this, kPresetButton10, 90, 445, 66, 17);
  Button11 = makeButton(this, kPresetButton11, 166, 445, 75, 17);
  Button14 = makeButton(this, kPresetButton14, 254, 445, 75, 17);
  Button15 = makeButton(this, kPresetButton15, 342, 445, 84, 16);

  const QString targetCaption = QStringLiteral("Pinger vers");
  Label10 = makeLabel(this, targetCaption, 28, 478, 53, 13);
  Edit2 = place(new QLineEdit(this), 88, 472, 273, 32,
                QStringLiteral("Entrer le serveur ou l'adresse IP à pinger puis cliquer sur le "
                               "bouton Appliquer."));
  Edit2->setFont(sansFontOfCharacterHeight(kTargetFontHeight));
  QPalette targetPalette = Edit2->palette();
  targetPalette.setColor(QPalette::Text, kWindowFrame);
  Edit2->setPalette(targetPalette);
  Button6 = makeButton(this, QStringLiteral("Appliquer"), 368, 476, 65, 25,
                       QStringLiteral("Applique \"") + targetCaption + QStringLiteral("\""));

  Shape1 =
      place(new TShape(this), 4, 514, 439, 71,
            QStringLiteral("Vert : Connecté, Rouge : Déconnecté, Bleu : en attente connexion"));
  // The counter labels lie over the panel, without a background of their own.
  Label6 = makeLabel(this, QStringLiteral("TimeOuts possibles :"), 16, 514, 97, 13,
                     QStringLiteral("C'est le nombre de Timeouts enregistrés depuis la dernière "
                                    "RAZ (>3 secondes)"));
  Label7 = makeLabel(this, QStringLiteral("0"), 116, 514, 6, 13);
  Label2 = makeLabel(this, QStringLiteral("Déconnexions possibles :"), 16, 532, 120, 13,
                     QStringLiteral("C'est le nombre de déconnexions enregistrées depuis la "
                                    "rernière RAZ (>10 secondes)"));
  Label3 = makeLabel(this, QStringLiteral("0"), 137, 532, 6, 13);
  Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Label4 = makeLabel(this, QStringLiteral("Cumul journalier des déconnexions possibles : "), 16,
                     550, 218, 13,
                     QStringLiteral("C'est le nombre de déconnexions enregistrées depuis minuit "
                                    "(remis à zéro à minuit) "));
  Label5 = makeLabel(this, QStringLiteral("0"), 244, 550, 6, 13);
  Label8 = makeLabel(this, QStringLiteral("Cumul de session des déconnexions possibles : "), 16,
                     568, 226, 13,
                     QStringLiteral("C'est le nombre de déconnexions enregistrées depuis le "
                                    "démarage du programme (session)"));
  Label9 = makeLabel(this, QStringLiteral("0"), 244, 568, 6, 13);

  Checksilent = place(new QCheckBox(QStringLiteral("Muet"), this), 12, 592, 49, 25,
                      QStringLiteral("N'émet pas de signal en cas de déconnexion si coché."));
  Button2 =
      makeButton(this, QStringLiteral("&R.A.Z."), 74, 590, 39, 27,
                 QStringLiteral("Remet à zéro les déconnexions et timeouts (pas les cumuls)"));
  Button3 = makeButton(this, QStringLiteral("&Fichier Log"), 119, 588, 67, 29,
                       QStringLiteral("Affiche le fichier kvz.log "));
  Button16 = makeButton(this, QStringLiteral("Site Web"), 194, 588, 89, 29);
  Button1 = makeButton(this, QStringLiteral("&Aide"), 287, 588, 39, 29,
                       QStringLiteral("Affiche une boîte de dialogue d'aide"));
  Button5 = makeButton(this, QStringLiteral("Ré&duire"), 331, 590, 51, 27,
                       QStringLiteral("Réduit la fenêtre dans la barre des tâches mais ne quitte "
                                      "pas le programme"));
  Button4 = makeButton(this, QStringLiteral("&Quitter"), 384, 590, 54, 27,
                       QStringLiteral("Quitte le programme. et cesse toute surveillance."));
  QPalette quitPalette = Button4->palette();
  quitPalette.setColor(QPalette::ButtonText, kMaroon);
  Button4->setPalette(quitPalette);

  describeAccessibly();

  ProgressBar1 = place(new QProgressBar(this), 0, 619, 448, 17,
                       QStringLiteral("C'est l'indicateur d'activité du programme"));
  ProgressBar1->setRange(0, 5);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  // Both are repainted every second: their pictures are drawn once (each style is its
  // control's child, so it lives as long as the control).
  for (QWidget* everySecond : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(Edit1)}) {
    auto* style = new KeptPictureStyle;
    style->setParent(everySecond);
    everySecond->setStyle(style);
  }
}

void TForm1::describeAccessibly() {
  // Screen readers read a label's text alone: the status box, the target box and each counter
  // carry the caption that sits beside them on screen, and the panel its state in words.
  describeForScreenReaders(Edit1, Label1->text(), Edit1->toolTip());
  describeForScreenReaders(Edit2, Label10->text(), Edit2->toolTip());
  describeForScreenReaders(Shape1, QString(), Shape1->toolTip());
  for (QLabel* caption : {Label6, Label2, Label4, Label8})
    caption->setAccessibleDescription(caption->toolTip());
  for (const monitor::Counter counter :
       {monitor::Counter::Timeouts, monitor::Counter::Disconnections, monitor::Counter::Daily,
        monitor::Counter::Session})
    describeCounter(counter);
  describeState(monitor::StatusColour::Waiting);
}

void TForm1::describeState(monitor::StatusColour colour) {
  Shape1->setAccessibleName(QStringLiteral("État de la ligne : ") + stateWords(colour));
}

void TForm1::describeCounter(monitor::Counter counter) {
  const auto [caption, value] = counterLabels(counter);
  // "Déconnexions possibles : 2": the caption's own words, then the count.
  value->setAccessibleName(caption->text().trimmed() + QLatin1Char(' ') + value->text());
  value->setAccessibleDescription(caption->toolTip());
}

std::pair<QLabel*, QLabel*> TForm1::counterLabels(monitor::Counter counter) const {
  switch (counter) {
    case monitor::Counter::Disconnections:
      return {Label2, Label3};
    case monitor::Counter::Timeouts:
      return {Label6, Label7};
    case monitor::Counter::Daily:
      return {Label4, Label5};
    case monitor::Counter::Session:
      break;
  }
  return {Label8, Label9};
}

void TForm1::buildComponents() {
  Timer1 = new QTimer(this);
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(1000);
  Timer1->start();

  PopupMenu1 = new QMenu(this);
  auto* menuStyle = new CheckMarkOnlyStyle;  // over the application's style
  menuStyle->setParent(PopupMenu1);          // freed with the menu
  PopupMenu1->setStyle(menuStyle);
  Quitter1 = PopupMenu1->addAction(QStringLiteral("&Quitter"));
  PopupMenu1->addSeparator();
  Restaurer1 = PopupMenu1->addAction(QStringLiteral("&Restaurer"));
  Restaurer1->setCheckable(true);
  Rduire1 = PopupMenu1->addAction(QStringLiteral("&Masquer"));
  Rduire1->setCheckable(true);
  Rduire1->setChecked(true);
  PopupMenu1->addSeparator();
  Voirlefichierdelog1 = PopupMenu1->addAction(QStringLiteral("&Voir le fichier de log"));
  N3 = PopupMenu1->addSeparator();
  Historiquedelaligne1 = PopupMenu1->addAction(QStringLiteral("Historique de la ligne…"));
  Lancerlouverturedesession1 =
      PopupMenu1->addAction(QStringLiteral("Lancer à l'ouverture de session"));
  Lancerlouverturedesession1->setCheckable(true);
  Lancerlouverturedesession1->setChecked(platform::autostartEntryExists());

  TextTrayIcon1 = new TTextTrayIcon(this);
  TextTrayIcon1->PopupMenu = PopupMenu1;
  TextTrayIcon1->setColor(toColor(monitor::StatusColour::Waiting));
  TextTrayIcon1->show();
}

void TForm1::connectHandlers() {
  // Ticks come from the event queue, so that every box or dialog's loop keeps delivering them.
  new TickRelay(*Timer1, [this] { Timer1Timer(); });
  connectGuarded(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connectGuarded(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connectGuarded(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connectGuarded(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connectGuarded(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connectGuarded(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connectGuarded(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connectGuarded(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  connectGuarded(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connectGuarded(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connectGuarded(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
  connectGuarded(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
  connectGuarded(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
  connectGuarded(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
  connectGuarded(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
  connectGuarded(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
  connectGuarded(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
  connectGuarded(Checksilent, &QCheckBox::toggled, this, [this] { ChecksilentClick(); });
  connectGuarded(Quitter1, &QAction::triggered, this, [this] { Quitter1Click(); });
  connectGuarded(Restaurer1, &QAction::triggered, this, [this] { Restaurer1Click(); });
  connectGuarded(Rduire1, &QAction::triggered, this, [this] { Rduire1Click(); });
  connectGuarded(Voirlefichierdelog1, &QAction::triggered, this,
                 [this] { Voirlefichierdelog1Click(); });
  connectGuarded(Lancerlouverturedesession1, &QAction::triggered, this,
                 [this] { Lancerlouverturedesession1Click(); });
  // The entry is the desktop's file, which the user may change by hand meanwhile.
  connectGuarded(Historiquedelaligne1, &QAction::triggered, this,
                 [this] { Historiquedelaligne1Click(); });
  connect(PopupMenu1, &QMenu::aboutToShow, this,
          [this] { Lancerlouverturedesession1->setChecked(platform::autostartEntryExists()); });
}

void TForm1::setFocusOrder() {
  for (QLabel* label :
       {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10})
    label->setFocusPolicy(Qt::NoFocus);
  QWidget* const order[] = {Edit1,    Memo1,    Button1,     Button2,  Button3,  Button4, Button5,
                            Edit2,    Button6,  Checksilent, Button7,  Button8,  Button9, Button10,
                            Button11, Button12, Button13,    Button14, Button15, Button16};
  for (QWidget* control : order) control->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// Start and stop.

void TForm1::FormCreate() {
  const QString date = monitor::dateText(clock_.now());
  const QString time = monitor::timeText(clock_.now());
  setWindowTitle(kDesignCaption + QStringLiteral(" Démarré le ") + date + QStringLiteral(" à ") +
                 time);
  setStatusColour(monitor::StatusColour::Waiting);
  Edit2->setText(session_->target());
  session_->start();
  Button6->hide();
}

void TForm1::FormCloseQuery(bool& CanClose) {
  session_->appendStopLine();
  CanClose = true;
}

void TForm1::Quitter1Click() {
  if (!dialogs_.confirmQuit()) return;
  if (stopping_) return;  // another close has already written the stop line meanwhile
  session_->appendStopLine();
  stopMonitoring();
}

bool TForm1::runCloseQuery() {
  // The end of the session asked first and the stop line went out then: one stop line only.
  if (stopLineWritten_) return true;
  bool CanClose = true;
  try {
    FormCloseQuery(CanClose);
  } catch (...) {
    // Reported like any handler's error, and the close does not happen.
    reportCurrentException();
    CanClose = false;
  }
  stopLineWritten_ = CanClose;
  return CanClose;
}

void TForm1::stopMonitoring() {
  stopping_ = true;
  session_->end();
  emit quitRequested();
}

bool TForm1::requestClose() {
  if (stopping_) return true;
  if (!session_) return false;  // still being built: there is no monitoring to stop yet
  if (!runCloseQuery()) return false;
  hide();
  stopMonitoring();
  return true;
}

bool TForm1::endOfSession() {
  if (stopping_) return true;
  if (!session_) return true;  // still being built: there is no monitoring to stop yet
  const bool mayEnd = runCloseQuery();
  // The session manager may end the program at once, with no time for a stop: what the
  // database has so far is on disk. Monitoring, and its evidence, go on until then.
  session_->flush();
  return mayEnd;
}

QString TForm1::stopOnSignal() {
  if (stopping_) return {};
  QString failure;
  if (session_ && !stopLineWritten_) {
    try {
      session_->appendStopLine();
    } catch (...) {
      failure = exceptionMessage(std::current_exception());
    }
  }
  hide();
  stopMonitoring();
  return failure;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (stopping_ || runCloseQuery()) {
    event->accept();
    if (!stopping_) stopMonitoring();
  } else {
    event->ignore();
  }
}

// The probe cycle.

void TForm1::Timer1Timer() {
  session_->tick();
}

const monitor::OutcomeEvaluator& TForm1::evaluator() const {
  return session_->evaluator();
}

void TForm1::addOutageListener(monitor::OutageListener& listener) {
  session_->addListener(listener);
}

void TForm1::recordEvidence(probe::SideEchoes& sideEchoes, evidence::WallClock wallClock) {
  if (stopping_) return;
  history_->setWallClock(wallClock);
  session_->setEvidenceWatcher(&history_->live());
  session_->recordEvidence(sideEchoes, std::move(wallClock));
}

QString TForm1::PingTarget() const {
  return session_->target();
}

// Window commands.

void TForm1::Button1Click() {
  dialogs_.showHelp(helpText());
}

void TForm1::Button2Click() {
  session_->evaluator().resetCounters();
  Memo1->clear();
}

void TForm1::Button3Click() {
  // The bare name the monitor writes, relative to the working directory.
  opener_.openTextFile(session_->log().path());
}

void TForm1::Voirlefichierdelog1Click() {
  Button3Click();
}

void TForm1::Historiquedelaligne1Click() {
  history_->showWindow();
}

void TForm1::Lancerlouverturedesession1Click() {
  // Whatever happens, the mark ends up saying whether the entry exists; a failure to write or
  // remove it reaches the error box.
  const auto showTheEntry = qScopeGuard(
      [this] { Lancerlouverturedesession1->setChecked(platform::autostartEntryExists()); });
  if (Lancerlouverturedesession1->isChecked())
    platform::writeAutostartEntry(QCoreApplication::applicationFilePath());
  else
    platform::removeAutostartEntry();
}

void TForm1::Button4Click() {
  Quitter1->trigger();
}

void TForm1::Button5Click() {
  Rduire1->trigger();
}

void TForm1::Button6Click() {
  session_->setTarget(monitor::withoutOuterControls(Edit2->text()));
  Button6->hide();
}

void TForm1::selectPreset(QPushButton* preset) {
  Edit2->setText(preset->text());
  Button6Click();
}

void TForm1::Button7Click() {
  selectPreset(Button7);
}
void TForm1::Button8Click() {
  selectPreset(Button8);
}
void TForm1::Button9Click() {
  selectPreset(Button9);
}
void TForm1::Button10Click() {
  selectPreset(Button10);
}
void TForm1::Button11Click() {
  selectPreset(Button11);
}
void TForm1::Button12Click() {
  selectPreset(Button12);
}
void TForm1::Button13Click() {
  selectPreset(Button13);
}
void TForm1::Button14Click() {
  selectPreset(Button14);
}
void TForm1::Button15Click() {
  selectPreset(Button15);
}

void TForm1::Button16Click() {
  opener_.openWebPage(kProductWebPage.toStdString());
}

void TForm1::Edit2Change() {
  Button6->show();
}

void TForm1::ChecksilentClick() {
  session_->evaluator().setMuted(Checksilent->isChecked());
}

void TForm1::Rduire1Click() {
  // Without a notification area a hidden window could never be brought back: minimise instead.
  if (trayAvailable_())
    hide();
  else
    showMinimized();
  Restaurer1->setChecked(false);
  Rduire1->setChecked(true);
}

void TForm1::Restaurer1Click() {
  if (isHidden() || isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  }
  Rduire1->setChecked(false);
  Restaurer1->setChecked(true);
}

// What the monitor shows.

void TForm1::setStatusText(const QString& text) {
  Edit1->setText(text);
}

void TForm1::setStatusColour(monitor::StatusColour colour) {
  const QColor color = toColor(colour);
  Shape1->setBrushColor(color);
  TextTrayIcon1->setColor(color);
  describeState(colour);
}

void TForm1::appendEventLine(const QString& line) {
  // Added at the end with a cursor of its own: the cost does not grow with the list, and what
  // the user typed, selected or scrolled to stays as it is.
  QScrollBar* scroll = Memo1->verticalScrollBar();
  const bool followsEnd = scroll->value() == scroll->maximum();
  QTextDocument* document = Memo1->document();
  QTextCursor end(document);
  end.movePosition(QTextCursor::End);
  end.insertText(line + QLatin1Char('\n'));
  // The program's lines are not the user's edits to undo.
  document->clearUndoRedoStacks();
  if (followsEnd) scroll->setValue(scroll->maximum());
}

void TForm1::setCounterText(monitor::Counter counter, const QString& text) {
  QLabel* label = counterLabels(counter).second;
  label->setText(text);
  fitLabelToText(label, label == Label3);
  describeCounter(counter);
}

void TForm1::setActivityPosition(int position) {
  ProgressBar1->setValue(position);
}

void TForm1::beep() {
  // The desktop's alert sound; where it cannot play, the display's bell.
  if (!beeper_.beep()) QApplication::beep();
}

}  // namespace kvz::ui
