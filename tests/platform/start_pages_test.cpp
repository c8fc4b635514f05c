// The start's pages given back: the file-backed resident memory falls, no private page (the
// relocated data, the heap) is lost, and everything the pages held still works afterwards, read
// again from the files: code of the program and of its libraries, calls through relocated
// tables, exceptions (their unwinding tables), a library loaded afterwards.
#include "platform/start_pages.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kvz::platform {
namespace {

// "RssFile", "RssAnon", ... of /proc/self/status, in kB.
std::map<std::string, long> residentKb() {
  std::map<std::string, long> values;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    if (fields >> key >> kb && key.rfind("Rss", 0) == 0) values[key.substr(0, key.size() - 1)] = kb;
  }
  return values;
}

struct Shape {
  virtual ~Shape() = default;
  virtual int corners() const = 0;
};
struct Square : Shape {
  int corners() const override { return 4; }
};

// Work that touches Qt Core, libstdc++, libc and the program's own code and tables.
std::string touchEverything() {
  std::unique_ptr<Shape> shape = std::make_unique<Square>();
  std::string caught;
  try {
    throw std::runtime_error("relancée");
  } catch (const std::exception& error) {
    caught = error.what();
  }
  const QString text =
      QLocale(QLocale::French).toString(1234567.5, 'f', 1) + QStringLiteral(" ") +
      QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toString(Qt::ISODate) + QStringLiteral(" ") +
      QString::number(
          QRegularExpression(QStringLiteral("b+")).match(QStringLiteral("abbbc")).capturedLength());
  std::function<int(int)> twice = [](int n) { return 2 * n; };
  return text.toStdString() + " " + caught + " " + std::to_string(twice(shape->corners()));
}

TEST(StartPagesTest, GivesBackTheFilesPagesAndKeepsEverythingWorking) {
  static int argc = 1;
  static char name[] = "kvz_start_pages_tests";
  static char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  const std::string before = touchEverything();
  // The French group separator differs between Qt versions: the result is its own reference.
  ASSERT_NE(before.find("1970-01-01T00:00:00Z 3 relancée 8"), std::string::npos) << before;

  const auto residentBefore = residentKb();
  const ReleasedPages released = releaseStartPages();
  const auto residentAfter = residentKb();

  // The program, Qt Core, libstdc++ and libc at least, and their code.
  EXPECT_GE(released.objects, 4u);
  EXPECT_GT(released.bytes, 4u << 20);
  // Most of what the start mapped from the files is gone from the page table...
  EXPECT_LT(residentAfter.at("RssFile"), residentBefore.at("RssFile") / 2)
      << residentBefore.at("RssFile") << " kB before";
  // ...and no private page: the relocated data and the heap are all there.
  EXPECT_GE(residentAfter.at("RssAnon"), residentBefore.at("RssAnon"));

  // Everything read back from the files on its next use.
  EXPECT_EQ(touchEverything(), before);
  // A library loaded afterwards is bound as usual (the linker's tables are read again).
  void* library = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(::dlsym(library, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  ::dlclose(library);

  // Released a second time: nothing is lost either.
  releaseStartPages();
  EXPECT_EQ(touchEverything(), before);
}

}  // namespace
}  // namespace kvz::platform
