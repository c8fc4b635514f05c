#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/desktop_notifications.h"

namespace kvz::platform {
namespace {

// org.freedesktop.Notifications, Desktop Notifications Specification 1.2.
class FreedesktopNotifications final : public DesktopNotifications {
 public:
  Handle show(const QString& summary, const QString& body, Handle replacing) override {
    const Handle handle = ++lastHandle_;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return handle;  // no session bus: nothing to show it on

    // The server's id of the notification to replace; 0 asks for a new one. The server's
    // answer to the earlier call normally came long ago (an outage lasts over 10 s).
    const std::uint32_t replacesId = serverIds_.take(replacing);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Lets the server find the program's name and icon through its desktop entry.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kvz"));
    call << QStringLiteral("KVZ") << replacesId << QStringLiteral("kvz") << summary << body
         << QStringList() << hints << std::int32_t{-1};  // -1: the server's own display time

    // Asynchronous: a server that is slow or missing must never hold the probe cycle. An error
    // answer (no service to start on this bus) is dropped without a word.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, handle](QDBusPendingCallWatcher* finished) {
                       const QDBusPendingReply<std::uint32_t> reply = *finished;
                       if (reply.isValid()) serverIds_.insert(handle, reply.value());
                       finished->deleteLater();
                     });
    return handle;
  }

 private:
  QObject context_;
  QHash<Handle, std::uint32_t> serverIds_;
  Handle lastHandle_ = 0;
};

}  // namespace

std::unique_ptr<DesktopNotifications> makeFreedesktopNotifications() {
  return std::make_unique<FreedesktopNotifications>();
}

}  // namespace kvz::platform
