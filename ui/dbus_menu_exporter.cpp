/*
 * Serves a QMenu tree over D-Bus. Calls from the bus arrive at the adaptor, which holds no menu
 * state and asks the exporter; the exporter reads the live actions each time and keeps only the
 * numbers it gave them. In the other direction, an event filter on the menus notes changes, and a
 * revision number is raised and announced once for each batch. A submenu is watched, and its
 * actions get their numbers, only when a layout read reaches it, so a client has to fetch the
 * layout before it can name an item.
 */
#include "ui/dbus_menu_exporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>

namespace kvz::ui {
namespace {

const QString kType = QStringLiteral("type");
const QString kLabel = QStringLiteral("label");
const QString kEnabled = QStringLiteral("enabled");
const QString kVisible = QStringLiteral("visible");
const QString kToggleType = QStringLiteral("toggle-type");
const QString kToggleState = QStringLiteral("toggle-state");
const QString kChildrenDisplay = QStringLiteral("children-display");

// An empty list of names asks for everything; a name the item does not have is left out of the
// answer.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
  if (names.isEmpty()) return properties;
  QVariantMap kept;
  for (const QString& name : names)
    if (properties.contains(name)) kept.insert(name, properties.value(name));
  return kept;
}

// com.canonical.dbusmenu on the bus, forwarding to the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
      : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
    setAutoRelaySignals(false);
    // Connected by hand because the exporter's signal differs in name from the protocol's, and
    // automatic relaying matches by name.
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
  }

  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public slots:  // NOLINT: the protocol's method names
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 kvz::ui::DBusMenuLayout& layout) {
    layout = exporter_->layout(parentId, recursionDepth, propertyNames);
    return exporter_->revision();
  }
  QList<kvz::ui::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                            const QStringList& propertyNames) {
    QList<DBusMenuItemProperties> items;
    for (const int id : ids) {
      QVariantMap properties = exporter_->properties(id, propertyNames);
      // An id whose filtered map is empty is left out, except the root, which is always answered.
      if (!properties.isEmpty() || id == 0) items.append({id, properties});
    }
    return items;
  }
  QDBusVariant GetProperty(int id, const QString& name) {
    return QDBusVariant(exporter_->properties(id).value(name));
  }
  void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    exporter_->event(id, eventId);
  }
  QList<int> EventGroup(const QList<kvz::ui::DBusMenuEvent>& events) {
    QList<int> unknown;
    for (const DBusMenuEvent& event : events)
      if (!exporter_->event(event.id, event.eventId)) unknown.append(event.id);
    return unknown;
  }
  bool AboutToShow(int id) { return exporter_->aboutToShow(id); }
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updatesNeeded;
    for (const int id : ids) {
      // Asked without names, properties() gives at least the visibility of a known action, so an
      // empty map here means the id is unknown.
      if (exporter_->properties(id).isEmpty() && id != 0)
        idErrors.append(id);
      else if (exporter_->aboutToShow(id))
        updatesNeeded.append(id);
    }
    return updatesNeeded;
  }

 signals:
  void ItemsPropertiesUpdated(const QList<kvz::ui::DBusMenuItemProperties>& updatedProps,
                              const QList<kvz::ui::DBusMenuItemRemovedProperties>& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  DBusMenuExporter* exporter_;
};

}  // namespace

// Turns Qt's mnemonic mark & into the protocol's underscore and doubles literal underscores:
// "&Save_as && go" becomes "_Save__as & go". A single & at the very end marks nothing and is kept
// as it is.
QString dbusMenuLabel(const QString& qtText) {
  QString label;
  label.reserve(qtText.size());
  for (qsizetype i = 0; i < qtText.size(); ++i) {
    const QChar c = qtText.at(i);
    if (c == u'_') {
      label += QStringLiteral("__");
    } else if (c == u'&' && i + 1 < qtText.size()) {
      const QChar marked = qtText.at(++i);
      if (marked == u'&')
        label += u'&';
      else
        label += u'_' + (marked == u'_' ? QStringLiteral("__") : QString(marked));
    } else {
      label += c;
    }
  }
  return label;
}

DBusMenuExporter::DBusMenuExporter(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {
  registerDBusTrayTypes();
  // Owned by the exporter as its child, which is also how registerObject finds it under
  // ExportAdaptors.
  new DBusMenuAdaptor(this);
  if (menu != nullptr) watchMenu(menu);
}

bool DBusMenuExporter::exportOn(QDBusConnection connection, const QString& path) {
  return connection.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

void DBusMenuExporter::watchMenu(QMenu* menu) {
  // Every layout read comes here again for the same menus; each still ends up with a single
  // filter.
  menu->removeEventFilter(this);
  menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
      scheduleUpdate();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::scheduleUpdate() {
  // Several changes in a row (a handler checking one item and unchecking another) make one
  // announcement.
  if (updateScheduled_) return;
  updateScheduled_ = true;
  // Runs once control is back in the event loop; with this as context, the call is dropped if the
  // exporter is destroyed first.
  QTimer::singleShot(0, this, &DBusMenuExporter::announceUpdate);
}

void DBusMenuExporter::announceUpdate() {
  // aboutToShow() may have announced the change before the timer fired; the late call then must
  // not raise the revision again.
  if (!updateScheduled_) return;
  updateScheduled_ = false;
  ++revision_;
  emit layoutUpdated(revision_, 0);
}

// An action gets its number when first seen and keeps it for life. Numbers only count up, so a
// late event for a deleted action cannot reach a newer one.
int DBusMenuExporter::idOf(QAction* action) {
  const auto found = ids_.constFind(action);
  if (found != ids_.constEnd()) return found.value();
  const int id = nextId_++;
  ids_.insert(action, id);
  actions_.insert(id, action);
  // The pointer serves only as a key here, as the action is already being destroyed. Without the
  // removal, a new action at the same address would inherit the old number.
  connect(action, &QObject::destroyed, this, [this, action, id] {
    ids_.remove(action);
    actions_.remove(id);
  });
  return id;
}

QAction* DBusMenuExporter::actionOf(int id) const {
  return actions_.value(id).data();
}

QMenu* DBusMenuExporter::menuOf(int id) const {
  if (id == 0) return menu_.data();
  QAction* action = actionOf(id);
  return action != nullptr ? action->menu() : nullptr;
}

// An unknown id gives an empty map. A separator has only its visibility and type; the toggle
// entries appear only on checkable actions, as "radio" within an exclusive group and "checkmark"
// otherwise.
QVariantMap DBusMenuExporter::properties(int id, const QStringList& names) {
  QVariantMap properties;
  if (id == 0) {
    if (menu_.isNull()) return {};
    properties.insert(kChildrenDisplay, QStringLiteral("submenu"));
    return only(properties, names);
  }
  QAction* action = actionOf(id);
  if (action == nullptr) return {};
  properties.insert(kVisible, action->isVisible());
  if (action->isSeparator()) {
    properties.insert(kType, QStringLiteral("separator"));
    return only(properties, names);
  }
  properties.insert(kLabel, dbusMenuLabel(action->text()));
  properties.insert(kEnabled, action->isEnabled());
  if (action->isCheckable()) {
    const bool exclusive = action->actionGroup() != nullptr && action->actionGroup()->isExclusive();
    properties.insert(kToggleType,
                      exclusive ? QStringLiteral("radio") : QStringLiteral("checkmark"));
    properties.insert(kToggleState, action->isChecked() ? 1 : 0);
  }
  if (action->menu() != nullptr) properties.insert(kChildrenDisplay, QStringLiteral("submenu"));
  return only(properties, names);
}

DBusMenuLayout DBusMenuExporter::layoutOf(int id, QMenu* submenu, int depth,
                                          const QStringList& names) {
  DBusMenuLayout layout{id, properties(id, names), {}};
  // Depth 1 gives the children without their own children, since they are called with 0. A
  // negative depth never meets 0, so -1 descends the whole tree.
  if (submenu == nullptr || depth == 0) return layout;
  watchMenu(submenu);
  for (QAction* action : submenu->actions()) {
    const int childId = idOf(action);
    layout.children.append(layoutOf(childId, action->menu(), depth - 1, names));
  }
  return layout;
}

DBusMenuLayout DBusMenuExporter::layout(int parentId, int depth, const QStringList& names) {
  // Id -1 with nothing in it answers for a parent that is not known.
  if (parentId != 0 && actionOf(parentId) == nullptr) return {-1, {}, {}};
  return layoutOf(parentId, menuOf(parentId), depth, names);
}

// False means only that the id is unknown: a click on a disabled item or an event of another kind
// is ignored but still returns true.
bool DBusMenuExporter::event(int id, const QString& eventId) {
  QAction* action = actionOf(id);
  QMenu* menu = menuOf(id);
  if (action == nullptr && menu == nullptr) return false;
  if (eventId == QLatin1String("clicked")) {
    if (action != nullptr && action->isEnabled() && !action->isSeparator())
      // After the call has been answered: a handler may open a box with a loop of its own.
      QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  } else if (eventId == QLatin1String("opened") && menu != nullptr) {
    emit menu->aboutToShow();
  } else if (eventId == QLatin1String("closed") && menu != nullptr) {
    emit menu->aboutToHide();
  }
  return true;
}

bool DBusMenuExporter::aboutToShow(int id) {
  QMenu* menu = menuOf(id);
  if (menu == nullptr) return false;
  emit menu->aboutToShow();
  // Changes made by its handlers are announced now, and the tray reads them before it draws.
  const bool changed = updateScheduled_;
  // Clears the flag, which is why it was read first. A change still waiting from before this call
  // counts as well, and the pending timer then finds nothing to announce.
  announceUpdate();
  return changed;
}

}  // namespace kvz::ui

#include "dbus_menu_exporter.moc"
