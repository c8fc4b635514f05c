/*
 * Calls the menu exporter and the tray item directly, in the way a tray would over D-Bus, and
 * compares what they hand out. Small helpers turn the exporter's layouts into lines of text and
 * find an item's id by its exported label. Clicks and change announcements are deferred to the
 * event loop, so the tests run processEvents before they look at the outcome. The remaining tests
 * cover the conversion of labels and the byte order of icons.
 */
#include "ui/dbus_menu_exporter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>

#include "ui/status_notifier_item.h"
#include "ui/text_tray_icon.h"

namespace kvz::ui {
namespace {

// How a tray reads an item: the label, or "-" for a separator, with its check mark.
QString shown(const DBusMenuLayout& item) {
  // Absent properties count as their defaults: an item without "enabled" is enabled, and one
  // without "toggle-type" has no mark.
  const QVariantMap& p = item.properties;
  if (p.value(QStringLiteral("type")) == QStringLiteral("separator")) return QStringLiteral("-");
  QString text = p.value(QStringLiteral("label")).toString();
  if (p.value(QStringLiteral("toggle-type")) == QStringLiteral("checkmark"))
    text += p.value(QStringLiteral("toggle-state")).toInt() == 1 ? QStringLiteral(" [x]")
                                                                 : QStringLiteral(" [ ]");
  if (!p.value(QStringLiteral("enabled"), true).toBool()) text += QStringLiteral(" (off)");
  return text;
}

// Id 0 is the menu itself, depth -1 means all levels, and an empty list of names asks for every
// property.
QStringList shownItems(DBusMenuExporter& exporter) {
  QStringList items;
  for (const DBusMenuLayout& child : exporter.layout(0, -1, {}).children) items << shown(child);
  return items;
}

// The label must be given as exported, with the underscore: "_Masquer", not "&Masquer". Gives -1
// when no item carries it.
int idOf(DBusMenuExporter& exporter, const QString& label) {
  for (const DBusMenuLayout& child : exporter.layout(0, 1, {}).children)
    if (child.properties.value(QStringLiteral("label")) == label) return child.id;
  return -1;
}

// A menu shaped as the tray's.
struct TrayMenu {
  // Members are initialised in the order of their declaration, so the menu must come first and the
  // actions below land in it in the order written.
  QMenu menu;
  QAction* quit = menu.addAction(QStringLiteral("&Quitter"));
  QAction* separator = menu.addSeparator();
  QAction* restore = menu.addAction(QStringLiteral("&Restaurer"));
  QAction* hide = menu.addAction(QStringLiteral("&Masquer"));
  TrayMenu() {
    restore->setCheckable(true);
    hide->setCheckable(true);
    hide->setChecked(true);
  }
};

TEST(DBusMenuExporter, OffersTheMenusItemsInOrderWithTheirMarks) {
  TrayMenu tray;
  tray.menu.addAction(QStringLiteral("Désactivé"))->setEnabled(false);
  DBusMenuExporter exporter(&tray.menu, nullptr);
  EXPECT_EQ(shownItems(exporter),
            (QStringList{"_Quitter", "-", "_Restaurer [ ]", "_Masquer [x]", "Désactivé (off)"}));
  const DBusMenuLayout root = exporter.layout(0, -1, {});
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")), QStringLiteral("submenu"));
  // Only the properties asked for, and no children below the depth asked for.
  const DBusMenuLayout labelsOnly = exporter.layout(0, 1, {QStringLiteral("label")});
  // The separator is an item too, which makes five; the one at index 3 is Masquer, whose check
  // mark must be left out because only the label was asked for.
  ASSERT_EQ(labelsOnly.children.size(), 5);
  EXPECT_EQ(labelsOnly.children.at(3).properties.keys(), QStringList{QStringLiteral("label")});
  EXPECT_TRUE(exporter.layout(0, 0, {}).children.isEmpty());
}

TEST(DBusMenuExporter, AClickTogglesTheCheckBeforeTheHandlerOnceTheCallIsAnswered) {
  TrayMenu tray;
  DBusMenuExporter exporter(&tray.menu, nullptr);
  QList<bool> checkedInHandler;
  QObject::connect(tray.hide, &QAction::triggered,
                   [&] { checkedInHandler << tray.hide->isChecked(); });
  // The call reports success before the action has run; the handler's list must still be empty at
  // this point.
  ASSERT_TRUE(
      exporter.event(idOf(exporter, QStringLiteral("_Masquer")), QStringLiteral("clicked")));
  EXPECT_TRUE(checkedInHandler.isEmpty()) << "the handler ran inside the D-Bus call";
  QCoreApplication::processEvents();
  // Masquer starts checked, so a handler that runs after the toggle sees false; true would mean
  // that it ran too early.
  EXPECT_EQ(checkedInHandler, QList<bool>{false});
}

TEST(DBusMenuExporter, AnnouncesItemsAddedOrChangedAndOffersThem) {
  TrayMenu tray;
  DBusMenuExporter exporter(&tray.menu, nullptr);
  QSignalSpy updates(&exporter, &DBusMenuExporter::layoutUpdated);
  const uint before = exporter.revision();
  // The new item and the new check mark both happen before the event loop runs, which is what lets
  // them share one announcement.
  tray.menu.addAction(QStringLiteral("Historique"));
  tray.restore->setChecked(true);  // several changes in a row: one announcement
  QCoreApplication::processEvents();
  ASSERT_EQ(updates.count(), 1);
  EXPECT_GT(exporter.revision(), before);
  // The signal carries the revision that the exporter now reports, so a tray can match the two.
  EXPECT_EQ(updates.at(0).at(0).toUInt(), exporter.revision());
  EXPECT_EQ(shownItems(exporter),
            (QStringList{"_Quitter", "-", "_Restaurer [x]", "_Masquer [x]", "Historique"}));
  tray.menu.removeAction(tray.quit);
  QCoreApplication::processEvents();
  EXPECT_EQ(updates.count(), 2);
  EXPECT_EQ(shownItems(exporter).first(), QStringLiteral("-"));
}

TEST(DBusMenuExporter, OpeningRunsTheMenusAboutToShowAndSaysWhetherItChangedIt) {
  TrayMenu tray;
  DBusMenuExporter exporter(&tray.menu, nullptr);
  // The layout is read once before the menu opens, as a tray would do.
  exporter.layout(0, -1, {});
  QObject::connect(&tray.menu, &QMenu::aboutToShow, [&] { tray.restore->setChecked(true); });
  EXPECT_TRUE(exporter.aboutToShow(0));
  // Restaurer is already checked by now, so the same handler changes nothing. The next call names
  // an item that has no submenu to open.
  EXPECT_FALSE(exporter.aboutToShow(0)) << "nothing changed the second time";
  EXPECT_FALSE(exporter.aboutToShow(idOf(exporter, QStringLiteral("_Quitter"))));
}

// An unknown id gets an answer that can be told from a real one: a layout with id -1, no
// properties, or false for an event.
TEST(DBusMenuExporter, UnknownItemsAreRefused) {
  TrayMenu tray;
  DBusMenuExporter exporter(&tray.menu, nullptr);
  EXPECT_EQ(exporter.layout(999, -1, {}).id, -1);
  EXPECT_TRUE(exporter.properties(999).isEmpty());
  EXPECT_FALSE(exporter.event(999, QStringLiteral("clicked")));
}

struct LabelCase {
  const char* qt;
  const char* dbusMenu;
};
class DBusMenuLabelTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(DBusMenuLabelTest, MarksTheMnemonicTheDBusMenuWay) {
  EXPECT_EQ(dbusMenuLabel(QString::fromUtf8(GetParam().qt)),
            QString::fromUtf8(GetParam().dbusMenu));
}
// A single & becomes _, a doubled && a plain &, and a literal underscore is doubled: "&_x" gives
// one underscore for the mnemonic and two for the character, hence "___x". A & at the very end has
// no letter to mark and stays.
INSTANTIATE_TEST_SUITE_P(Labels, DBusMenuLabelTest,
                         ::testing::Values(LabelCase{"&Quitter", "_Quitter"},
                                           LabelCase{"Ré&duire", "Ré_duire"},
                                           LabelCase{"R&&D", "R&D"}, LabelCase{"a_b", "a__b"},
                                           LabelCase{"&_x", "___x"}, LabelCase{"fin&", "fin&"},
                                           LabelCase{"Lancer à l'ouverture de session",
                                                     "Lancer à l'ouverture de session"}));

TEST(StatusNotifierItem, HandsTheTrayTheDesignAtEachSizeInNetworkOrder) {
  QMenu menu;
  StatusNotifierItem item(&menu, nullptr);
  EXPECT_TRUE(item.itemIsMenu());
  EXPECT_EQ(item.menuPath(), QStringLiteral("/MenuBar"));
  item.setIcon(TTextTrayIcon::renderIcon(QColor(0, 255, 0), QStringLiteral("KVZ"), true, Qt::black,
                                         Qt::black));
  const SniImages images = item.iconPixmap();
  ASSERT_FALSE(images.isEmpty());
  for (const SniImage& image : images) {
    // Four bytes for each pixel and no padding between rows; the offsets computed below rely on
    // it.
    ASSERT_EQ(image.pixels.size(), image.width * image.height * 4);
    const QImage drawn = TTextTrayIcon::render(QColor(0, 255, 0), QStringLiteral("KVZ"), true,
                                               Qt::black, Qt::black, image.width);
    // Samples a corner, a point low in the picture and the centre. At width 16 they are (0,0),
    // (5,14) and (8,8).
    for (const QPoint point : {QPoint(0, 0), QPoint(image.width * 5 / 16, image.height * 14 / 16),
                               QPoint(image.width / 2, image.height / 2)}) {
      const QRgb expected = drawn.pixel(point);
      // Rows come one after another: at width 16 the point (5,14) is pixel 14 * 16 + 5 = 229, so
      // its bytes start at 916. Reading single bytes keeps the check independent of the machine's
      // byte order.
      const auto* bytes = reinterpret_cast<const uchar*>(image.pixels.constData()) +
                          (point.y() * image.width + point.x()) * 4;
      EXPECT_EQ(bytes[0], 0xff);  // opaque, alpha first
      EXPECT_EQ(bytes[1], qRed(expected));
      EXPECT_EQ(bytes[2], qGreen(expected));
      EXPECT_EQ(bytes[3], qBlue(expected));
    }
  }
  EXPECT_EQ(item.toolTip().title, QString());
  item.setToolTip(QStringLiteral("KVZ"));
  EXPECT_EQ(item.toolTip().title, QStringLiteral("KVZ"));

  // With no menu the item must say so in both properties, the flag and the path.
  StatusNotifierItem withoutMenu(nullptr, nullptr);
  EXPECT_FALSE(withoutMenu.itemIsMenu());
  EXPECT_EQ(withoutMenu.menuPath(), QStringLiteral("/NO_DBUSMENU"));
}

}  // namespace
}  // namespace kvz::ui
