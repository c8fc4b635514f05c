// The main() of the widget tests: the program's own application object on Qt's offscreen platform
// (unless the caller chose another), the C locale for every test that does not set its own.

#include <gtest/gtest.h>

#include <clocale>

#include "app/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No session bus: a tray icon must not reach for a desktop service from a test.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::testing::InitGoogleTest(&argc, argv);
  kvz::app::KvzApplication application(argc, argv);
  std::setlocale(LC_ALL, "C.UTF-8");
  return RUN_ALL_TESTS();
}
