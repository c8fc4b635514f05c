#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include "ui/dbus_tray_types.h"

class QDBusServiceWatcher;
#include <QMenu>

namespace kvz::ui {

class DBusMenuExporter;

// The program's item in a StatusNotifierItem tray (org.kde.StatusNotifierItem on the session
// bus: KDE Plasma, GNOME's AppIndicator extension, waybar, XFCE's and Cinnamon's trays). The
// item shows the icon's images and tooltip and offers its menu over com.canonical.dbusmenu, with
// ItemIsMenu set: the tray opens the menu for the left button as for the right one. It is
// registered with the tray's watcher, and again whenever the watcher starts anew (the panel
// restarting).
class StatusNotifierItem : public QObject {
  Q_OBJECT

 public:
  StatusNotifierItem(QMenu* menu, QObject* parent);
  ~StatusNotifierItem() override;

  // Whether a StatusNotifierItem watcher runs on the session bus now.
  static bool watcherPresent();

  // Puts the item on the session bus and registers it with the watcher; false without a
  // session bus.
  bool show();
  void hide();
  bool isVisible() const { return visible_; }
  // The bus name the item is known by, org.kde.StatusNotifierItem-PID-N.
  QString serviceName() const { return serviceName_; }

  void setIcon(const QIcon& icon);
  void setToolTip(const QString& toolTip);

  // The protocol's properties.
  SniImages iconPixmap() const;
  SniToolTip toolTip() const;
  bool itemIsMenu() const { return menu_ != nullptr; }
  QString menuPath() const;

  // The tray asked for the item's action (Activate) or menu (ContextMenu) itself, which trays
  // that draw no menu of their own do; x and y are the screen position of the click.
  void requestMenu(const QPoint& position) { emit menuRequested(position); }

 signals:
  void menuRequested(const QPoint& position);
  // Announced to the tray: the images, the tooltip.
  void iconChanged();
  void toolTipChanged();

 private:
  void registerWithWatcher();

  QDBusConnection bus_;
  QString serviceName_;
  QPointer<QMenu> menu_;
  DBusMenuExporter* exporter_ = nullptr;
  QDBusServiceWatcher* watcherWatcher_ = nullptr;
  QIcon icon_;
  QString toolTip_;
  bool visible_ = false;
};

}  // namespace kvz::ui
