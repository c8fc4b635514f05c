#include <gtest/gtest.h>

#include <QCoreApplication>

// The store reports problems through queued calls to its owner's thread: the tests receive them
// on the main thread's event loop, as the window does.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
