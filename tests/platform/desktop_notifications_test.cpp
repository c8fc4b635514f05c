// The freedesktop notification service over a real session bus of the test's own
// (with_session_bus.sh), served by python3-dbusmock's notification template, which records
// every call: what KVZ sends, the replacement of one notification by the next, and silence
// when there is no service or no bus at all.

#include "platform/desktop_notifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kvz::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

bool serviceRegistered() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus != nullptr && bus->isServiceRegistered(kService).value();
}

// Lets the event loop deliver D-Bus answers until `done` or the time is up.
template <typename Done>
bool runUntil(Done done, int milliseconds = 5000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class NotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("KVZ_TEST_SESSION_BUS") != QStringLiteral("own"))
      GTEST_SKIP() << "needs the session bus of with_session_bus.sh";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    ASSERT_TRUE(folder_.isValid());
  }
  void TearDown() override { stopService(); }

  void startService() {
    service_.setProcessChannelMode(QProcess::ForwardedChannels);
    service_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                    QStringLiteral("notification_daemon"), QStringLiteral("-l"), logPath()});
    ASSERT_TRUE(service_.waitForStarted());
    ASSERT_TRUE(runUntil(serviceRegistered)) << "the notification service did not start";
  }
  void stopService() {
    if (service_.state() == QProcess::NotRunning) return;
    service_.terminate();
    service_.waitForFinished();
    runUntil([] { return !serviceRegistered(); });
  }
  QString logPath() const { return folder_.filePath(QStringLiteral("calls.log")); }
  QStringList calls() const {
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    QStringList notifies;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n'))
      if (line.contains(QStringLiteral(" Notify "))) notifies << line.section(u' ', 1);
    return notifies;
  }

  QTemporaryDir folder_;
  QProcess service_;
};

TEST_F(NotificationServiceTest, SendsTheTextsAndReplacesTheNotificationNamed) {
  startService();
  const std::unique_ptr<DesktopNotifications> notifications = makeFreedesktopNotifications();
  const auto drop = notifications->show(QStringLiteral("Déconnexion"),
                                        QStringLiteral("Déconnexion 14/12/2012 07:56:34"));
  ASSERT_TRUE(runUntil([this] { return calls().size() == 1; }));
  // The service's answer (its id for the notification) arrives through the event loop.
  runUntil([] { return false; }, 300);
  notifications->show(
      QStringLiteral("Reconnexion"),
      QStringLiteral("Reconnexion 14/12/2012 07:56:49 (00:00:15) Problème internet ?"), drop);
  ASSERT_TRUE(runUntil([this] { return calls().size() == 2; }));
  const QStringList sent = calls();
  EXPECT_EQ(sent.at(0),
            QStringLiteral("Notify \"KVZ\" 0 \"kvz\" \"Déconnexion\" \"Déconnexion 14/12/2012 "
                           "07:56:34\" [] {\"desktop-entry\": \"kvz\"} -1"));
  // The template numbers its notifications from 1: the recovery takes the drop's place.
  EXPECT_EQ(sent.at(1),
            QStringLiteral("Notify \"KVZ\" 1 \"kvz\" \"Reconnexion\" \"Reconnexion 14/12/2012 "
                           "07:56:49 (00:00:15) Problème internet ?\" [] {\"desktop-entry\": "
                           "\"kvz\"} -1"));
  // A fresh notification after that names no earlier one.
  notifications->show(QStringLiteral("Déconnexion"), QStringLiteral("Déconnexion 2"));
  ASSERT_TRUE(runUntil([this] { return calls().size() == 3; }));
  EXPECT_TRUE(calls().at(2).startsWith(QStringLiteral("Notify \"KVZ\" 0 ")));
}

TEST_F(NotificationServiceTest, WithoutAServiceNothingIsShownAndNothingIsSaid) {
  ASSERT_FALSE(serviceRegistered());
  const std::unique_ptr<DesktopNotifications> notifications = makeFreedesktopNotifications();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const auto first = notifications->show(QStringLiteral("Déconnexion"), QStringLiteral("a"));
  notifications->show(QStringLiteral("Reconnexion"), QStringLiteral("b"), first);
  runUntil([] { return false; }, 1000);  // the bus's error answers arrive meanwhile
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(NotificationsWithoutABus, NothingIsShownAndNothingIsSaid) {
  if (qEnvironmentVariable("KVZ_TEST_SESSION_BUS") != QStringLiteral("none"))
    GTEST_SKIP() << "run by with_session_bus.sh with no bus at all";
  const std::unique_ptr<DesktopNotifications> notifications = makeFreedesktopNotifications();
  ::testing::internal::CaptureStderr();
  const auto first = notifications->show(QStringLiteral("Déconnexion"), QStringLiteral("a"));
  notifications->show(QStringLiteral("Reconnexion"), QStringLiteral("b"), first);
  runUntil([] { return false; }, 500);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(first, 0u);
}

}  // namespace
}  // namespace kvz::platform

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
