// Lookup answers and socket notifications are delivered through the Qt event loop, so the
// tests run with a core application.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>

int main(int argc, char** argv) {
  setlocale(LC_ALL, "C");
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
