// What a screen reader hears from the window: the status box, the target box, the state of the
// status panel and the four counters, by name and description, as they change.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "tests/ui/window_fixture.h"
#include "ui/status_shape.h"

namespace kvz::ui::testing {
namespace {

// A control without an interface gives a marker text instead of a null pointer, so the comparison
// fails with a readable message.
QString heard(QWidget* control, QAccessible::Text what) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  if (accessible == nullptr) return QStringLiteral("<no accessible interface>");
  return accessible->text(what);
}

// One control and what should be heard from it: name is the suffix of the test's name, name_ the
// accessible name expected. The control is given as a function because the form does not exist yet
// when the cases are built.
struct SpokenCase {
  const char* name;
  std::function<QWidget*(TForm1&)> control;
  QString name_;
  QString description;
};

class SpokenControlTest : public WindowTest, public ::testing::WithParamInterface<SpokenCase> {};

TEST_P(SpokenControlTest, CarriesItsCaptionAsNameAndItsHintAsDescription) {
  makeWindow();
  QWidget* control = GetParam().control(*form_);
  EXPECT_EQ(heard(control, QAccessible::Name), GetParam().name_);
  EXPECT_EQ(heard(control, QAccessible::Description), GetParam().description);
}

// Fills the first two fields of a SpokenCase from one word, so the test's name and the member it
// reads cannot drift apart. The lambda has no captures and looks the member up only when the test
// calls it.
#define KVZ_CONTROL(name) #name, [](TForm1 & f) -> QWidget* { return f.name; }

// These are the texts of a new window before any tick: the line is waiting and the four counters
// stand at 0. The state and the counts are part of the name, while the hint is the description.
INSTANTIATE_TEST_SUITE_P(
    Window, SpokenControlTest,
    ::testing::Values(
        SpokenCase{KVZ_CONTROL(Edit1), "Ping Moyen", "Résultat du ping"},
        SpokenCase{KVZ_CONTROL(Edit2), "Pinger vers",
                   "Entrer le serveur ou l'adresse IP à pinger puis cliquer sur le bouton "
                   "Appliquer."},
        SpokenCase{KVZ_CONTROL(Shape1), "État de la ligne : en attente connexion",
                   "Vert : Connecté, Rouge : Déconnecté, Bleu : en attente connexion"},
        SpokenCase{KVZ_CONTROL(Label7), "TimeOuts possibles : 0",
                   "C'est le nombre de Timeouts enregistrés depuis la dernière RAZ (>3 "
                   "secondes)"},
        SpokenCase{KVZ_CONTROL(Label3), "Déconnexions possibles : 0",
                   "C'est le nombre de déconnexions enregistrées depuis la rernière RAZ (>10 "
                   "secondes)"},
        SpokenCase{KVZ_CONTROL(Label5), "Cumul journalier des déconnexions possibles : 0",
                   "C'est le nombre de déconnexions enregistrées depuis minuit (remis à zéro à "
                   "minuit) "},
        SpokenCase{KVZ_CONTROL(Label9), "Cumul de session des déconnexions possibles : 0",
                   "C'est le nombre de déconnexions enregistrées depuis le démarage du "
                   "programme (session)"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef KVZ_CONTROL

using ScreenReaderTest = WindowTest;

// Walks through one good reply, a short outage, a long outage and a reset, reading the accessible
// texts rather than the widgets' own. Each change of the probe's default affects the ticks that
// follow it, so it has to come before the tick.
TEST_F(ScreenReaderTest, HearsTheRoundTripTheStateAndTheCountsAsTheyChange) {
  probe_.setHostAddress("www.google.fr", "192.0.2.7");
  makeWindow();
  tickAndAnswer();
  EXPECT_EQ(heard(form_->Edit1, QAccessible::Value), QStringLiteral("20,00"));
  EXPECT_EQ(heard(form_->Shape1, QAccessible::Name), QStringLiteral("État de la ligne : Connecté"));

  // A single missed reply is enough to turn the spoken state to Déconnecté; no counter is checked
  // until both outages are over.
  probe_.setDefaultNoReply();
  clock_.advance(1'000);
  tickAndAnswer();
  EXPECT_EQ(heard(form_->Shape1, QAccessible::Name),
            QStringLiteral("État de la ligne : Déconnecté"));
  // 3 s away: a time-out; then 12 s away: a disconnection, counted in every total.
  for (int second = 0; second < 3; ++second) {
    // Counting only the advances made here, with the first reply at 0 s, the misses fall at 1, 2,
    // 3 and 4 s, and the reply that ends this outage comes at 5 s.
    clock_.advance(1'000);
    tickAndAnswer();
  }
  probe_.setDefaultReply(20);
  clock_.advance(1'000);
  tickAndAnswer();
  probe_.setDefaultNoReply();
  clock_.advance(1'000);
  tickAndAnswer();
  for (int second = 0; second < 12; ++second) {
    // The second outage starts with the miss at 6 s and goes on to 18 s; the reply at 19 s ends
    // it.
    clock_.advance(1'000);
    tickAndAnswer();
  }
  probe_.setDefaultReply(20);
  clock_.advance(1'000);
  tickAndAnswer();

  // Each outage is counted under one heading: the long one does not also raise the time-outs,
  // which stay at 1 from the short one.
  EXPECT_EQ(heard(form_->Label7, QAccessible::Name), QStringLiteral("TimeOuts possibles : 1"));
  EXPECT_EQ(heard(form_->Label3, QAccessible::Name), QStringLiteral("Déconnexions possibles : 1"));
  EXPECT_EQ(heard(form_->Label5, QAccessible::Name),
            QStringLiteral("Cumul journalier des déconnexions possibles : 1"));
  EXPECT_EQ(heard(form_->Label9, QAccessible::Name),
            QStringLiteral("Cumul de session des déconnexions possibles : 1"));

  // The reset clears the count since the last reset but must leave the session total alone.
  form_->Button2->click();  // R.A.Z.
  EXPECT_EQ(heard(form_->Label3, QAccessible::Name), QStringLiteral("Déconnexions possibles : 0"));
  EXPECT_EQ(heard(form_->Label9, QAccessible::Name),
            QStringLiteral("Cumul de session des déconnexions possibles : 1"));
}

}  // namespace
}  // namespace kvz::ui::testing
