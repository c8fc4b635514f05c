// The window as built: every control's place, text, hint, accelerator and colour, the focus
// order, the status panel and the tray icon.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "tests/ui/window_fixture.h"
#include "ui/status_shape.h"
#include "ui/text_tray_icon.h"

namespace kvz::ui::testing {
namespace {

// Builds a TForm1 with the fixture's makeWindow() and compares what it shows with literal values.
// Two parameterized suites check one control or one accelerator per case; the plain tests look at
// the window as a whole, from its flags and focus chain to its stacking, menu and tray icon. Where
// a property cannot prove the look, a test grabs a widget into an image and compares pixels. Each
// test calls makeWindow() first because form_ is used right after it, and tests that need a frame
// position or real keyboard focus also show the form and run the event loop.
struct ControlCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only characters
  // googletest accepts there.
  const char* name;
  // A function rather than a pointer: the table is built before any form exists, so the control is
  // looked up when the case runs.
  std::function<QWidget*(TForm1&)> control;
  QRect geometry;
  // Compared with textOf(), so it is empty for a control of a kind that function does not read,
  // and it keeps the "&" of a button's text.
  QString text;
  QString hint;
};

// Tries each kind of widget in turn. QAbstractButton covers push buttons and check boxes alike.
// Other widgets, such as the progress bar, give a null QString, which Qt compares as equal to the
// "" in the table.
QString textOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
  return {};
}

// WithParamInterface adds only the parameter: WindowTest already brings the googletest fixture
// base, and TestWithParam would bring a second one.
class ControlLayoutTest : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLayoutTest, HasItsPlaceTextAndHint) {
  makeWindow();
  QWidget* control = GetParam().control(*form_);
  // Fatal, since the checks below dereference the pointer.
  ASSERT_NE(control, nullptr);
  // geometry() is relative to the parent, so the rectangle below means form coordinates only if
  // the form is the direct parent.
  EXPECT_EQ(control->parentWidget(), form_.get());
  EXPECT_EQ(control->geometry(), GetParam().geometry);
  EXPECT_EQ(textOf(control), GetParam().text);
  EXPECT_EQ(control->toolTip(), GetParam().hint);
}

// Fills the first two fields of a ControlCase from one member name: KVZ_CONTROL(Edit1) gives
// "Edit1" and a lambda returning f.Edit1. The stated return type turns each control's own pointer
// type into QWidget*.
#define KVZ_CONTROL(name) #name, [](TForm1 & f) -> QWidget* { return f.name; }

// One row per control, in pixels of the form. The rows tie in with the window size checked below:
// the progress bar starts at y 619 and is 17 high, so it ends at 636, the form's height, and its
// width of 448 is the form's width.
INSTANTIATE_TEST_SUITE_P(
    Window, ControlLayoutTest,
    ::testing::Values(
        ControlCase{KVZ_CONTROL(Label1), QRect(0, 4, 56, 13), "Ping Moyen", ""},
        ControlCase{KVZ_CONTROL(Edit1), QRect(64, 0, 265, 21), "Temps de réponse en ms",
                    "Résultat du ping"},
        ControlCase{KVZ_CONTROL(Memo1), QRect(3, 23, 439, 392), "",
                    "c'est la fenêtre de log qui enregistre tous les événements"},
        ControlCase{KVZ_CONTROL(Button7), QRect(13, 422, 75, 17), "www.google.fr", ""},
        ControlCase{KVZ_CONTROL(Button8), QRect(104, 422, 117, 17), "rpc.pingomatic.com", ""},
        ControlCase{KVZ_CONTROL(Button12), QRect(233, 422, 89, 17), "www.battle.net", ""},
        ControlCase{KVZ_CONTROL(Button13), QRect(338, 422, 87, 17), "www.ubisoft.com", ""},
        ControlCase{KVZ_CONTROL(Button9), QRect(10, 445, 66, 17), "LocalHost", ""},
        ControlCase{KVZ_CONTROL(Button10), QRect(90, 445, 66, 17), "192.168.1.1", ""},
        ControlCase{KVZ_CONTROL(Button11), QRect(166, 445, 75, 17), "192.168.1.254", ""},
        ControlCase{KVZ_CONTROL(Button14), QRect(254, 445, 75, 17), "8.8.8.8", ""},
        ControlCase{KVZ_CONTROL(Button15), QRect(342, 445, 84, 16), "1.1.1.1", ""},
        ControlCase{KVZ_CONTROL(Label10), QRect(28, 478, 53, 13), "Pinger vers", ""},
        ControlCase{KVZ_CONTROL(Edit2), QRect(88, 472, 273, 32), "www.google.fr",
                    "Entrer le serveur ou l'adresse IP à pinger puis cliquer sur le bouton "
                    "Appliquer."},
        ControlCase{KVZ_CONTROL(Button6), QRect(368, 476, 65, 25), "Appliquer",
                    "Applique \"Pinger vers\""},
        ControlCase{KVZ_CONTROL(Shape1), QRect(4, 514, 439, 71), "",
                    "Vert : Connecté, Rouge : Déconnecté, Bleu : en attente connexion"},
        ControlCase{KVZ_CONTROL(Label6), QRect(16, 514, 97, 13), "TimeOuts possibles :",
                    "C'est le nombre de Timeouts enregistrés depuis la dernière RAZ (>3 "
                    "secondes)"},
        ControlCase{KVZ_CONTROL(Label7), QRect(116, 514, 6, 13), "0", ""},
        ControlCase{KVZ_CONTROL(Label2), QRect(16, 532, 120, 13), "Déconnexions possibles :",
                    "C'est le nombre de déconnexions enregistrées depuis la rernière RAZ (>10 "
                    "secondes)"},
        ControlCase{KVZ_CONTROL(Label3), QRect(137, 532, 6, 13), "0", ""},
        ControlCase{KVZ_CONTROL(Label4), QRect(16, 550, 218, 13),
                    "Cumul journalier des déconnexions possibles : ",
                    "C'est le nombre de déconnexions enregistrées depuis minuit (remis à zéro à "
                    "minuit) "},
        ControlCase{KVZ_CONTROL(Label5), QRect(244, 550, 6, 13), "0", ""},
        ControlCase{KVZ_CONTROL(Label8), QRect(16, 568, 226, 13),
                    "Cumul de session des déconnexions possibles : ",
                    "C'est le nombre de déconnexions enregistrées depuis le démarage du "
                    "programme (session)"},
        ControlCase{KVZ_CONTROL(Label9), QRect(244, 568, 6, 13), "0", ""},
        ControlCase{KVZ_CONTROL(Checksilent), QRect(12, 592, 49, 25), "Muet",
                    "N'émet pas de signal en cas de déconnexion si coché."},
        ControlCase{KVZ_CONTROL(Button2), QRect(74, 590, 39, 27), "&R.A.Z.",
                    "Remet à zéro les déconnexions et timeouts (pas les cumuls)"},
        ControlCase{KVZ_CONTROL(Button3), QRect(119, 588, 67, 29), "&Fichier Log",
                    "Affiche le fichier kvz.log "},
        ControlCase{KVZ_CONTROL(Button16), QRect(194, 588, 89, 29), "Site Web", ""},
        ControlCase{KVZ_CONTROL(Button1), QRect(287, 588, 39, 29), "&Aide",
                    "Affiche une boîte de dialogue d'aide"},
        ControlCase{KVZ_CONTROL(Button5), QRect(331, 590, 51, 27), "Ré&duire",
                    "Réduit la fenêtre dans la barre des tâches mais ne quitte pas le "
                    "programme"},
        ControlCase{KVZ_CONTROL(Button4), QRect(384, 590, 54, 27), "&Quitter",
                    "Quitte le programme. et cesse toute surveillance."},
        ControlCase{KVZ_CONTROL(ProgressBar1), QRect(0, 619, 448, 17), "",
                    "C'est l'indicateur d'activité du programme"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef KVZ_CONTROL

class WindowLayoutTest : public WindowTest {};

TEST_F(WindowLayoutTest, IsAFixedWindowWithACaptionWithoutMenuMinimiseOrMaximise) {
  makeWindow();
  EXPECT_EQ(form_->size(), QSize(448, 636));
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(form_->minimumSize(), QSize(448, 636));
  EXPECT_EQ(form_->maximumSize(), QSize(448, 636));
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Window));
  // With this hint Qt drops its default title bar decorations, so the window has just the ones
  // named by the other flags.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // The window manager keeps its close function (Alt+F4), which takes the close path.
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(WindowLayoutTest, IsCentredOnTheDesktopAtItsFirstShowingOnly) {
  makeWindow();
  form_->show();
  // Lets the showing take effect before the frame's size and position are read.
  QApplication::processEvents();
  // The whole window, frame included (pos() is the frame's corner).
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const QSize frame = form_->frameGeometry().size();
  // The max() keeps the top left corner on the desktop when the frame is larger than it. A 448 x
  // 636 frame on an 800 x 600 desktop starting at 0,0 goes to x = (800 - 448) / 2 = 176 and y =
  // max(0, -18) = 0.
  EXPECT_EQ(form_->pos(),
            QPoint(desktop.left() + std::max(0, (desktop.width() - frame.width()) / 2),
                   desktop.top() + std::max(0, (desktop.height() - frame.height()) / 2)));
  // A place unlike the centred one, so that centring again at the second show() would be noticed.
  form_->move(12, 34);
  form_->hide();
  form_->show();
  EXPECT_EQ(form_->pos(), QPoint(12, 34));
}

TEST_F(WindowLayoutTest, TakesTheKeyboardFocusInTheStatedOrder) {
  makeWindow();
  form_->Button6->show();  // the Apply button takes its turn while it is visible
  const std::vector<QWidget*> expected = {
      form_->Edit1,    form_->Memo1,    form_->Button1,  form_->Button2,  form_->Button3,
      form_->Button4,  form_->Button5,  form_->Edit2,    form_->Button6,  form_->Checksilent,
      form_->Button7,  form_->Button8,  form_->Button9,  form_->Button10, form_->Button11,
      form_->Button12, form_->Button13, form_->Button14, form_->Button15, form_->Button16};
  std::vector<QWidget*> chain;
  // The focus chain is a ring, so the walk starts at the first expected control and ends on coming
  // back to it.
  QWidget* widget = form_->Edit1;
  do {
    // Keeps what Tab can reach. isVisibleTo() asks whether the control would show if the form did,
    // so the form need not be shown here. The parent check leaves out inner widgets, such as those
    // a text edit makes for itself.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(form_.get()) &&
        widget->parentWidget() == form_.get())
      chain.push_back(widget);
    // The size limit in the loop's condition stops a walk that keeps collecting controls without
    // meeting Edit1 again; the comparison then fails instead of hanging.
    widget = widget->nextInFocusChain();
  } while (widget != form_->Edit1 && chain.size() < 40);
  EXPECT_EQ(chain, expected);
  EXPECT_EQ(form_->ProgressBar1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form_->Shape1->focusPolicy(), Qt::NoFocus);
  // A text edit can take Tab as input, so its place in the chain alone would not prove that Tab
  // moves on from it.
  EXPECT_TRUE(form_->Memo1->tabChangesFocus());
}

TEST_F(WindowLayoutTest, SkipsTheHiddenApplyButtonWhenTabbing) {
  makeWindow();
  form_->show();
  form_->activateWindow();
  // Keyboard focus belongs to the active window; without this, focusWidget() might not follow the
  // form's controls.
  QApplication::setActiveWindow(form_.get());
  form_->Edit2->setFocus();
  // The Apply button stands between Edit2 and Checksilent in the focus order, so the test says
  // something only while it is hidden.
  ASSERT_TRUE(form_->Button6->isHidden());
  // Pending activation and focus events are handled before the key is sent.
  QApplication::processEvents();
  QTest::keyClick(form_->Edit2, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form_->Checksilent);
}

// One button and the shortcut it must have; an empty key sequence means that the button has none.
struct AcceleratorCase {
  const char* name;
  std::function<QAbstractButton*(TForm1&)> button;
  QKeySequence keys;
};

class AcceleratorTest : public WindowTest, public ::testing::WithParamInterface<AcceleratorCase> {};

// Qt derives a button's shortcut from the "&" in its text: "Ré&duire" gives Alt+D, and "Site Web",
// without one, gives an empty sequence. Moving an ampersand in a text therefore changes the keys.
TEST_P(AcceleratorTest, UnderlinesTheLetterAfterTheAmpersand) {
  makeWindow();
  EXPECT_EQ(GetParam().button(*form_)->shortcut(), GetParam().keys);
}

// The letters R, F, A, D and Q all differ. A shortcut shared by two buttons is ambiguous to Qt,
// and neither would be clicked.
INSTANTIATE_TEST_SUITE_P(
    Buttons, AcceleratorTest,
    ::testing::Values(AcceleratorCase{"Reset", [](TForm1& f) { return f.Button2; },
                                      QKeySequence(Qt::ALT | Qt::Key_R)},
                      AcceleratorCase{"LogFile", [](TForm1& f) { return f.Button3; },
                                      QKeySequence(Qt::ALT | Qt::Key_F)},
                      AcceleratorCase{"Help", [](TForm1& f) { return f.Button1; },
                                      QKeySequence(Qt::ALT | Qt::Key_A)},
                      AcceleratorCase{"Hide", [](TForm1& f) { return f.Button5; },
                                      QKeySequence(Qt::ALT | Qt::Key_D)},
                      AcceleratorCase{"Quit", [](TForm1& f) { return f.Button4; },
                                      QKeySequence(Qt::ALT | Qt::Key_Q)},
                      AcceleratorCase{"SiteHasNone", [](TForm1& f) { return f.Button16; },
                                      QKeySequence()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowLayoutTest, ShowsItsColoursAndFonts) {
  makeWindow();
  EXPECT_EQ(form_->Button4->palette().color(QPalette::ButtonText), QColor(128, 0, 0));
  EXPECT_EQ(form_->Edit2->palette().color(QPalette::Text), QColor(0, 0, 0));
  // Font heights are character heights: the line, with its leading, is taller. An 11-pixel
  // font fills the 13-pixel labels.
  EXPECT_EQ(form_->font().pixelSize(), 11);
  // Read from a child as well, to show that the form's font reaches its labels.
  EXPECT_EQ(form_->Label6->font().pixelSize(), 11);
  EXPECT_GT(form_->fontMetrics().height(), 11);
  EXPECT_LE(form_->fontMetrics().height(), 13);
  EXPECT_EQ(form_->Edit2->font().pixelSize(), 19);
  EXPECT_GT(form_->Edit2->fontMetrics().height(), 19);
  // The mask leaves the horizontal part, as alignment() also carries vertical flags.
  EXPECT_EQ(form_->Label3->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_FALSE(form_->Checksilent->isChecked());
  EXPECT_EQ(form_->ProgressBar1->minimum(), 0);
  // A range of 0 to 5 gives the bar six positions.
  EXPECT_EQ(form_->ProgressBar1->maximum(), 5);
}

TEST_F(WindowLayoutTest, LabelTextsFitTheirPlaces) {
  makeWindow();
  // Captions only, each measured in its own font. The widths are fixed, so a longer text or a
  // wider font would be cut off.
  for (QLabel* label : {form_->Label1, form_->Label2, form_->Label4, form_->Label6, form_->Label8,
                        form_->Label10}) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->text().toStdString();
  }
}

// Rows of a label's picture holding ink (dark pixels) in the columns from left to right.
struct InkRows {
  // Both rows stay at -1 when no ink is found, so callers test top before using the pair.
  int top = -1;
  int bottom = -1;
};
// Scans from the top down: the first row with ink sets top, and each one moves bottom. Ink in rows
// 3 to 10 gives top 3 and bottom 10, a height of 10 - 3 + 1 = 8. Both end columns are included,
// and empty rows in between go unnoticed.
InkRows inkRows(const QImage& image, int left, int right) {
  InkRows rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = left; x <= right; ++x) {
      // Pixels of grey 128 or lighter are not ink, which leaves out the pale edges of smoothed
      // letters.
      if (qGray(image.pixel(x, y)) >= 128) continue;
      if (rows.top < 0) rows.top = y;
      rows.bottom = y;
      // One dark pixel is enough for the row.
      break;
    }
  }
  return rows;
}

TEST_F(WindowLayoutTest, SetsItsTextInCharactersElevenPixelsHighBelowThePanelOutline) {
  makeWindow();
  form_->show();
  QApplication::processEvents();
  // The panel and the first counter label as the screen shows them, from the panel's outline
  // (its top row) down.
  const QImage window = form_->grab(QRect(4, 514, 439, 20)).toImage();
  // Confirms that row 0 of the grab is the outline, as the distance to the text is counted from
  // it. The pen's grey is (160 * 11 + 160 * 16 + 164 * 5) / 32 = 160, above the ink limit of 128,
  // so inkRows() does not take the outline for text.
  ASSERT_EQ(qGray(window.pixel(219, 0)), qGray(qRgb(160, 160, 164)));
  // The "T" of "TimeOuts possibles": its stem, the first ink left of the "i".
  const int left = 16 - 4;
  // Label6 starts at x 16 and the grab at x 4, so the letter is sought in columns 12 to 17 of the
  // picture.
  const InkRows t = inkRows(window, left, left + 5);
  // Has to stop the test: with both rows at -1, the height below would come out as 1.
  ASSERT_GE(t.top, 0) << "no ink where the T of TimeOuts should be";
  // A capital of an 11-pixel character height is 8 pixels tall (the design's rule; 9- or
  // 10-pixel fonts give 6 or 7).
  EXPECT_EQ(t.bottom - t.top + 1, 8);
  // Its top keeps clear of the outline: the ascent above the capitals, not less.
  EXPECT_GE(t.top, 2);
}

TEST_F(WindowLayoutTest, DrawsTheStatusPanelAsARoundedRectangle) {
  makeWindow();
  // Grabs the shape alone. The counter labels are its siblings, not its children, so they do not
  // cover any of the pixels read here.
  const QImage panel = form_->Shape1->grab().toImage();
  // Fatal, because the positions below are valid only for this size: the last column is 438 and
  // the last row 70.
  ASSERT_EQ(panel.size(), QSize(439, 71));
  const QRgb aqua = qRgb(0, 255, 255);
  const QRgb pen = qRgb(160, 160, 164);
  // The OR makes the alpha byte opaque, as it is in qRgb() values, so only red, green and blue are
  // compared. 219,35 is the centre of 439 x 71.
  EXPECT_EQ(panel.pixel(219, 35) | 0xff000000u, aqua);
  // This and the next three lines take the middle of each side, well away from the rounded
  // corners.
  EXPECT_EQ(panel.pixel(219, 0) | 0xff000000u, pen);
  EXPECT_EQ(panel.pixel(219, 70) | 0xff000000u, pen);
  EXPECT_EQ(panel.pixel(0, 35) | 0xff000000u, pen);
  EXPECT_EQ(panel.pixel(438, 35) | 0xff000000u, pen);
  // The corners are cut by the 17 x 17 ellipse: neither pen nor brush in the very corner.
  for (QPoint corner : {QPoint(0, 0), QPoint(438, 0), QPoint(0, 70), QPoint(438, 70)}) {
    const QRgb pixel = panel.pixel(corner) | 0xff000000u;
    EXPECT_NE(pixel, aqua);
    EXPECT_NE(pixel, pen);
  }
  // Bounds the rounding from the inside. With a radius of 8.5, the centre of pixel 4,4 is 4 * 1.41
  // = 5.7 from the curve's centre and so inside; that of pixel 0,0 is 8 * 1.41 = 11.3 away and so
  // outside.
  EXPECT_EQ(panel.pixel(4, 4) | 0xff000000u, aqua);
}

TEST_F(WindowLayoutTest, KeepsTheCounterLabelsOverTheStatusPanel) {
  makeWindow();
  // Qt keeps child widgets in stacking order, the later ones on top, so an index tells what covers
  // what.
  const QObjectList& children = form_->children();
  const auto indexOf = [&children](QObject* child) { return children.indexOf(child); };
  for (QLabel* label : {form_->Label2, form_->Label3, form_->Label4, form_->Label5, form_->Label6,
                        form_->Label7, form_->Label8, form_->Label9}) {
    EXPECT_GT(indexOf(label), indexOf(form_->Shape1));
    // Without a background of its own, a label lets the panel's colour show through around its
    // text.
    EXPECT_FALSE(label->autoFillBackground());
  }
}

TEST_F(WindowLayoutTest, OffersItsMenuInOrder) {
  makeWindow();
  const QList<QAction*> items = form_->PopupMenu1->actions();
  // Separators are actions too: six items and three separators. Fatal, as the lines below index up
  // to 8.
  ASSERT_EQ(items.size(), 9);
  EXPECT_EQ(items[0], form_->Quitter1);
  EXPECT_EQ(items[0]->text(), QStringLiteral("&Quitter"));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2], form_->Restaurer1);
  EXPECT_EQ(items[2]->text(), QStringLiteral("&Restaurer"));
  EXPECT_EQ(items[3], form_->Rduire1);
  // The text differs from what the member's name suggests; it is the text that users see.
  EXPECT_EQ(items[3]->text(), QStringLiteral("&Masquer"));
  EXPECT_TRUE(items[4]->isSeparator());
  EXPECT_EQ(items[5], form_->Voirlefichierdelog1);
  EXPECT_EQ(items[5]->text(), QStringLiteral("&Voir le fichier de log"));
  EXPECT_TRUE(items[6]->isSeparator());
  EXPECT_EQ(items[7], form_->Historiquedelaligne1);
  EXPECT_EQ(items[7]->text(), QStringLiteral("Historique de la ligne…"));
  EXPECT_FALSE(items[7]->isCheckable());
  EXPECT_EQ(items[8], form_->Lancerlouverturedesession1);
  EXPECT_EQ(items[8]->text(), QStringLiteral("Lancer à l'ouverture de session"));
  EXPECT_TRUE(items[8]->isCheckable());
  EXPECT_FALSE(items[8]->isChecked());  // no autostart entry in this test's configuration
  EXPECT_TRUE(form_->Rduire1->isChecked());
  EXPECT_FALSE(form_->Restaurer1->isChecked());
  EXPECT_EQ(form_->TextTrayIcon1->PopupMenu, form_->PopupMenu1);
}

TEST_F(WindowLayoutTest, MarksOnlyTheCheckedMenuItem) {
  makeWindow();
  QMenu* menu = form_->PopupMenu1;
  // The menu is never popped up here, so it is given its size by hand before its rows are measured
  // and grabbed.
  menu->adjustSize();
  // An item's row as drawn, and as drawn were it no check item at all.
  const auto row = [menu](QAction* item) {
    return menu->grab(menu->actionGeometry(item)).toImage();
  };
  // Changes the item itself for one drawing and then puts it back, so the order matters: the state
  // is read first, and setChecked() comes after setCheckable(true) because only a checkable action
  // can be checked.
  const auto rowAsPlainItem = [&row](QAction* item) {
    const bool checked = item->isChecked();
    item->setCheckable(false);
    const QImage plain = row(item);
    item->setCheckable(true);
    item->setChecked(checked);
    return plain;
  };
  // The two comparisons below need one checked and one unchecked item.
  ASSERT_TRUE(form_->Rduire1->isChecked());
  ASSERT_FALSE(form_->Restaurer1->isChecked());
  // "&Restaurer", unchecked, shows no empty box; "&Masquer", checked, shows its mark.
  EXPECT_EQ(row(form_->Restaurer1), rowAsPlainItem(form_->Restaurer1));
  EXPECT_NE(row(form_->Rduire1), rowAsPlainItem(form_->Rduire1));
}

TEST_F(WindowLayoutTest, ShowsHintsBeforeTheWindowHasHadTheFocus) {
  makeWindow();
  form_->show();
  // Another window has the focus; the pointer comes to rest on a button of this one.
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  // The premise of the test: if the form were active, a visible hint would prove nothing about an
  // inactive window.
  ASSERT_FALSE(form_->isActiveWindow());
  // Qt starts its hint delay when the mouse moves over a widget; two different points make sure
  // there is such a movement.
  QTest::mouseMove(form_->Button1, QPoint(5, 5));
  QTest::mouseMove(form_->Button1, QPoint(6, 6));
  // Runs the event loop while waiting, which the hint's timer needs, and returns as soon as the
  // hint shows, after 3 seconds at the latest.
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Affiche une boîte de dialogue d'aide"));
  // The hint belongs to the whole application, so it is taken down before the next test.
  QToolTip::hideText();
}

TEST_F(WindowLayoutTest, ShowsTheTrayIconAtOnceInTheWaitingColour) {
  makeWindow();
  // The test itself never calls show() on the form: the icon must be there without it.
  EXPECT_TRUE(form_->TextTrayIcon1->isVisible());
  EXPECT_EQ(form_->TextTrayIcon1->toolTip(), QStringLiteral("KVZ"));
  EXPECT_EQ(form_->TextTrayIcon1->Color(), QColor(0, 255, 255));
  // The same colour as the icon's, so panel and tray agree from the start.
  EXPECT_EQ(form_->Shape1->brushColor(), QColor(0, 255, 255));
}

}  // namespace
}  // namespace kvz::ui::testing
