#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "ui/dbus_tray_types.h"

class QAction;
class QMenu;

namespace kvz::ui {

// Offers a QMenu over D-Bus as com.canonical.dbusmenu, the menu protocol of StatusNotifierItem
// trays: the tray draws the menu itself, natively, from the items' labels, check marks,
// separators and states. Whatever the menu holds is offered, in its order, and any change to
// its items (added, removed, relabelled, checked) is announced, so the tray shows the menu as
// it is now. A click the tray reports triggers the item as a click in the menu would: a check
// item's mark toggles before its handler runs.
class DBusMenuExporter : public QObject {
  Q_OBJECT

 public:
  DBusMenuExporter(QMenu* menu, QObject* parent);

  // Registers the menu at `path` on `connection`; false when the path is taken.
  bool exportOn(QDBusConnection connection, const QString& path);

  // The protocol's calls, also used by the tests without a bus.
  uint revision() const { return revision_; }
  // The item `parentId` (0: the menu itself) and its children down to `depth` levels (-1: all),
  // with the properties named (all of them when none is). An unknown id gives id -1.
  DBusMenuLayout layout(int parentId, int depth, const QStringList& names);
  // The item's properties, or none for an unknown id.
  QVariantMap properties(int id, const QStringList& names = {});
  // "clicked" triggers the item once the event loop runs again (the handler may open a box);
  // "opened" and "closed" on a menu are its aboutToShow and aboutToHide. False: unknown id.
  bool event(int id, const QString& eventId);
  // The menu is about to be shown by the tray: its aboutToShow runs, and the answer says whether
  // the tray should read the layout again.
  bool aboutToShow(int id);

 signals:
  // The layout (or an item's properties) under `parent` changed; the tray reads it again.
  void layoutUpdated(uint revision, int parent);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void watchMenu(QMenu* menu);
  void scheduleUpdate();
  void announceUpdate();
  int idOf(QAction* action);
  QAction* actionOf(int id) const;
  QMenu* menuOf(int id) const;
  DBusMenuLayout layoutOf(int id, QMenu* submenu, int depth, const QStringList& names);

  QPointer<QMenu> menu_;
  QHash<QAction*, int> ids_;
  QHash<int, QPointer<QAction>> actions_;
  int nextId_ = 1;
  uint revision_ = 1;
  bool updateScheduled_ = false;
};

// The dbusmenu label of a Qt text: '&' marks a mnemonic in Qt, '_' in dbusmenu.
QString dbusMenuLabel(const QString& qtText);

}  // namespace kvz::ui
