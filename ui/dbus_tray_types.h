#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The structures of the two D-Bus protocols a StatusNotifierItem tray speaks: the item's images
// and tooltip (org.kde.StatusNotifierItem) and the menu's layout (com.canonical.dbusmenu).
namespace kvz::ui {

// One image of an icon, (iiay): width, height, then ARGB32 pixels in network byte order.
struct SniImage {
  int width = 0;
  int height = 0;
  QByteArray pixels;
};
using SniImages = QList<SniImage>;

// (sa(iiay)ss): icon name, icon images, title, description.
struct SniToolTip {
  QString iconName;
  SniImages images;
  QString title;
  QString description;
};

// A menu item and, to the depth asked, its children, (ia{sv}av): each child a variant holding
// the same structure.
struct DBusMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayout> children;
};

// An item's properties, (ia{sv}).
struct DBusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// The names of properties an item no longer has, (ias).
struct DBusMenuItemRemovedProperties {
  int id = 0;
  QStringList names;
};
using DBusMenuItemRemovedPropertiesList = QList<DBusMenuItemRemovedProperties>;

// One event of EventGroup, (isvu).
struct DBusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// Registers the structures with Qt's meta-type system and QtDBus; call before exporting.
void registerDBusTrayTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const SniImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniImage& image);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemRemovedProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemRemovedProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

}  // namespace kvz::ui

Q_DECLARE_METATYPE(kvz::ui::SniImage)
Q_DECLARE_METATYPE(kvz::ui::SniToolTip)
Q_DECLARE_METATYPE(kvz::ui::DBusMenuLayout)
Q_DECLARE_METATYPE(kvz::ui::DBusMenuItemProperties)
Q_DECLARE_METATYPE(kvz::ui::DBusMenuItemRemovedProperties)
Q_DECLARE_METATYPE(kvz::ui::DBusMenuEvent)
