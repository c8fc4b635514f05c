/*
 * Publishes a tray item on the session bus and keeps it registered with the desktop's tray
 * watcher. A private adaptor answers property reads from the item's current state and turns the
 * tray's clicks into menuRequested. Showing the item exports its objects, claims its bus name and
 * then announces that name; hiding it undoes these steps. Setting an icon or tooltip stores the
 * value and, while the item is visible, signals the tray to read it again.
 */
#include "ui/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>
#include <atomic>

#include "ui/dbus_menu_exporter.h"

namespace kvz::ui {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// Registration passes only a bus name, so the tray looks for the item at this path, which the
// protocol fixes.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// The sizes handed to the tray: it picks the one nearest to its slot. The design is drawn anew
// at each, never scaled.
constexpr int kImageSizes[] = {16, 22, 24, 32, 48, 64};

// Gives the pixels in the protocol's byte order, alpha first, whatever the machine's own order.
// Opaque red, 0xFFFF0000, becomes the bytes FF FF 00 00, and a 16 x 16 image takes 1024 bytes.
SniImage toSniImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  SniImage converted{image.width(), image.height(), {}};
  converted.pixels.resize(qsizetype(image.width()) * image.height() * 4);
  auto* out = reinterpret_cast<uchar*>(converted.pixels.data());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
  }
  return converted;
}

// org.kde.StatusNotifierItem on the bus, forwarding to the item.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ emptyText)
  Q_PROPERTY(QString IconName READ emptyText)
  Q_PROPERTY(QList<kvz::ui::SniImage> IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ emptyText)
  Q_PROPERTY(QList<kvz::ui::SniImage> OverlayIconPixmap READ noImages)
  Q_PROPERTY(QString AttentionIconName READ emptyText)
  Q_PROPERTY(QList<kvz::ui::SniImage> AttentionIconPixmap READ noImages)
  Q_PROPERTY(QString AttentionMovieName READ emptyText)
  Q_PROPERTY(kvz::ui::SniToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  // Being a child of the item is what lets registerObject find the adaptor through ExportAdaptors.
  explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
      : QDBusAbstractAdaptor(item), item_(item) {
    // The item's signals have other names than the protocol's (iconChanged, NewIcon), so they are
    // connected by hand instead of being relayed by name.
    setAutoRelaySignals(false);
    connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::toolTipChanged, this,
            &StatusNotifierItemAdaptor::NewToolTip);
  }

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("kvz"); }
  QString title() const { return QStringLiteral("KVZ"); }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString emptyText() const { return {}; }
  QList<SniImage> iconPixmap() const { return item_->iconPixmap(); }
  QList<SniImage> noImages() const { return {}; }
  SniToolTip toolTip() const { return item_->toolTip(); }
  bool itemIsMenu() const { return item_->itemIsMenu(); }
  QDBusObjectPath menu() const { return QDBusObjectPath(item_->menuPath()); }

 public slots:  // NOLINT: the protocol's method names
  // Both clicks end in the same request, so a tray that ignores ItemIsMenu still gets the menu on
  // the left button.
  void Activate(int x, int y) { item_->requestMenu({x, y}); }
  void ContextMenu(int x, int y) { item_->requestMenu({x, y}); }
  void SecondaryActivate(int, int) {}
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem* item_;
};

}  // namespace

StatusNotifierItem::StatusNotifierItem(QMenu* menu, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()), menu_(menu) {
  registerDBusTrayTypes();
  // Keeps names distinct within one process: the second item of process 4321 ends in -4321-2.
  static std::atomic<int> instances{0};
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(++instances);
  new StatusNotifierItemAdaptor(this);
  // Without a menu there is no exporter, and show, hide and menuPath each test for that.
  if (menu != nullptr) exporter_ = new DBusMenuExporter(menu, this);
}

// Runs while the bus connection and the exporter still exist; the child objects are deleted only
// afterwards, by QObject's destructor.
StatusNotifierItem::~StatusNotifierItem() {
  hide();
}

bool StatusNotifierItem::watcherPresent() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // A failed query yields a default value, false, so it counts as no watcher.
  return bus.isConnected() && bus.interface() != nullptr &&
         bus.interface()->isServiceRegistered(kWatcherService).value();
}

// The order matters: item and menu are exported before the name is announced, because the tray may
// read them as soon as it hears of it. Calling it again while visible changes nothing.
bool StatusNotifierItem::show() {
  if (visible_) return true;
  if (!bus_.isConnected()) return false;
  if (!bus_.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors)) return false;
  if (exporter_ != nullptr) exporter_->exportOn(bus_, kMenuPath);
  bus_.registerService(serviceName_);
  visible_ = true;
  // A watcher that starts (or starts again) after the item is told of it.
  watcherWatcher_ = new QDBusServiceWatcher(kWatcherService, bus_,
                                            QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcherWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
          &StatusNotifierItem::registerWithWatcher);
  registerWithWatcher();
  return true;
}

void StatusNotifierItem::hide() {
  if (!visible_) return;
  visible_ = false;
  // Without this, a watcher starting later would register an item that is hidden. The next show
  // makes a new one.
  delete watcherWatcher_;
  watcherWatcher_ = nullptr;
  // Giving the name up is how the watcher learns that the item has gone.
  bus_.unregisterService(serviceName_);
  bus_.unregisterObject(kItemPath);
  if (exporter_ != nullptr) bus_.unregisterObject(kMenuPath);
}

void StatusNotifierItem::registerWithWatcher() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                     kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  // Asynchronous: without a watcher (no tray yet) the call fails and the item waits for one.
  bus_.asyncCall(call);
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
  icon_ = icon;
  // Before show there is no one to tell; the tray reads the current icon once the item is
  // registered.
  if (visible_) emit iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& toolTip) {
  toolTip_ = toolTip;
  if (visible_) emit toolTipChanged();
}

// Draws afresh at each read. The ratio of 1.0 keeps each pixmap at the listed size in real pixels,
// whatever the screen's scale.
SniImages StatusNotifierItem::iconPixmap() const {
  SniImages images;
  if (icon_.isNull()) return images;
  for (const int size : kImageSizes)
    images.append(toSniImage(icon_.pixmap(QSize(size, size), 1.0).toImage()));
  return images;
}

SniToolTip StatusNotifierItem::toolTip() const {
  return {QString(), {}, toolTip_, QString()};
}

QString StatusNotifierItem::menuPath() const {
  // An object path may not be empty, so an item without a menu names a placeholder.
  return exporter_ != nullptr ? kMenuPath : QStringLiteral("/NO_DBUSMENU");
}

}  // namespace kvz::ui

#include "status_notifier_item.moc"
