// What the history window leaves behind once closed. The real main window on a fake clock and a
// fake echo service (no packet leaves the process), its evidence written to a copy of a simulated
// year of kvz.db; its resident memory, anonymous and file-backed, before the history window is
// ever opened, with it open on 30 days at 1920x1080, after closing it (its deferred deletion
// run), and after each of five more openings and closings (it must not grow). With --mappings,
// the resident memory still added after the last closing is listed by mapping, largest first.
// Prints figures; run by hand (bench/run-history-benchmark.sh).
// Usage: kvz_history_closed_bench [--mappings] KVZ_DB
#include <malloc.h>

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/main_window_on_copy.h"
#include "platform/large_blocks.h"
#include "ui/history_window.h"
#include "ui/main_window.h"

namespace {

// The process's resident memory as the kernel splits it, and the allocator's view of its heap.
struct Resident {
  long anonKb = 0;
  long fileKb = 0;  // file-backed and shared (on X, the window's picture shared with the server)
  long heapInUseKb = 0;   // malloc's blocks in use, in its arenas and mapped
  long heapFreeKb = 0;    // free blocks in malloc's arena, resident or given back
  int databaseFiles = 0;  // descriptors open on kvz.db and its side files
  bool writing = false;   // the monitor's connection is open (its write-ahead log is)
};

long statusKb(const std::string& text, const char* field) {
  const auto at = text.find(field);
  return at == std::string::npos ? 0 : std::stol(text.substr(at + std::strlen(field)));
}

Resident resident() {
  std::ifstream file("/proc/self/status");
  std::stringstream text;
  text << file.rdbuf();
  Resident figures;
  figures.anonKb = statusKb(text.str(), "RssAnon:");
  figures.fileKb = statusKb(text.str(), "RssFile:") + statusKb(text.str(), "RssShmem:");
  const struct mallinfo2 heap = ::mallinfo2();
  figures.heapInUseKb = long((heap.uordblks + heap.hblkhd) / 1024);
  figures.heapFreeKb = long(heap.fordblks / 1024);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.filename().string().starts_with("kvz.db")) {
      ++figures.databaseFiles;
      figures.writing = figures.writing || target.filename() == "kvz.db-wal";
    }
  }
  return figures;
}

// Resident kB by mapping: the file's name, or [heap], [stack], or "anonymous".
std::map<std::string, long> residentByMapping() {
  std::map<std::string, long> sizes;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::string current;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string perms, offset, device, inode, name;
      fields >> perms >> offset >> device >> inode;
      std::getline(fields, name);
      name.erase(0, name.find_first_not_of(' '));
      current = name.empty() ? "anonymous" : name;
    } else if (first == "Rss:") {
      long kb = 0;
      fields >> kb;
      sizes[current] += kb;
    }
  }
  return sizes;
}

void print(const char* when, const Resident& now, const Resident& before) {
  std::printf(
      "%-44s anonymous %+7.2f MB, file-backed %+6.2f MB (heap in use %+7.2f MB, free blocks in "
      "the heap %+6.2f MB); kvz.db descriptors %d\n",
      when, double(now.anonKb - before.anonKb) / 1024, double(now.fileKb - before.fileKb) / 1024,
      double(now.heapInUseKb - before.heapInUseKb) / 1024,
      double(now.heapFreeKb - before.heapFreeKb) / 1024, now.databaseFiles);
}

}  // namespace

int main(int argc, char** argv) {
  const bool mappings = argc == 3 && std::strcmp(argv[1], "--mappings") == 0;
  if (argc != 2 && !mappings) {
    std::fprintf(stderr, "usage: kvz_history_closed_bench [--mappings] KVZ_DB\n");
    return 2;
  }
  const char* database = argv[argc - 1];
  kvz::platform::giveLargeBlocksBack();  // as kvz's own start does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "fr_FR.UTF-8");
  std::setlocale(LC_NUMERIC, "C");  // the figures' decimal point

  const auto end = kvz::bench::lastSessionEnd(database);
  if (!end) return 1;
  ::malloc_trim(0);  // the benchmark's own reading, not the program's
  kvz::bench::MainWindowOnCopy monitored(database, *end);
  if (!monitored.copied()) return 1;
  kvz::ui::TForm1& form = monitored.form();

  const auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      monitored.tick();
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
  };
  const auto openOnThirtyDays = [&] {
    form.Historiquedelaligne1->trigger();
    QCoreApplication::processEvents();
    kvz::ui::HistoryWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* history = qobject_cast<kvz::ui::HistoryWindow*>(widget)) window = history;
    if (window == nullptr) return window;
    window->resize(1920, 1080);
    window->rangeButton(kvz::ui::HistoryRange::ThirtyDays)->click();
    QCoreApplication::processEvents();
    window->repaint();
    return window;
  };
  const auto close = [&](kvz::ui::HistoryWindow* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  };

  // The session under way for two minutes, its minutes written and its memory fed, before the
  // window is ever opened.
  ticks(120);
  // The monitor opens kvz.db on its own thread, checking every page first (a while on a year):
  // its connection and cache are the program's before the window is opened.
  for (int wait = 0; !resident().writing && wait < 600; ++wait) {
    ticks(1);
    QThread::msleep(50);
  }
  // On a desktop the main window loses the focus now and then, and its style keeps pictures
  // of its bar and box drawn inactive too (a bounded cache of its own): drawn before, so
  // that the history window's taking the focus is not counted as the window's cost.
  {
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ticks(30);
    other.close();
    form.activateWindow();
  }
  ticks(60);
  const Resident before = resident();
  const auto mappingsBefore = residentByMapping();
  std::printf(
      "before the window is ever opened: anonymous %.2f MB, file-backed %.2f MB (heap in use "
      "%.2f MB, free blocks in the heap %.2f MB); kvz.db descriptors %d\n",
      double(before.anonKb) / 1024, double(before.fileKb) / 1024, double(before.heapInUseKb) / 1024,
      double(before.heapFreeKb) / 1024, before.databaseFiles);
  // What the program alone does meanwhile, for comparison.
  ticks(10);
  print("ten seconds later, never opened:", resident(), before);

  kvz::ui::HistoryWindow* window = openOnThirtyDays();
  if (window == nullptr) {
    std::fprintf(stderr, "the history window did not open\n");
    return 1;
  }
  ticks(5);
  print("open on 30 days at 1920x1080:", resident(), before);
  close(window);
  ticks(5);
  const Resident closed = resident();
  print("closed:", closed, before);

  for (int round = 1; round <= 5; ++round) {
    window = openOnThirtyDays();
    if (window == nullptr) return 1;
    ticks(2);
    close(window);
    ticks(2);
    char when[64];
    std::snprintf(when, sizeof when, "closed after opening %d more time%s:", round,
                  round > 1 ? "s" : "");
    print(when, resident(), before);
  }

  // The longest range: the whole year read and drawn, then closed.
  window = openOnThirtyDays();
  if (window == nullptr) return 1;
  window->rangeButton(kvz::ui::HistoryRange::Everything)->click();
  window->repaint();
  print("open on the whole file (a year):", resident(), before);
  close(window);
  ticks(2);
  print("closed after the whole file:", resident(), before);

  if (mappings) {
    const auto after = residentByMapping();
    std::vector<std::pair<long, std::string>> added;
    for (const auto& [name, kb] : after) {
      const auto was = mappingsBefore.find(name);
      const long grown = kb - (was == mappingsBefore.end() ? 0 : was->second);
      if (grown != 0) added.emplace_back(grown, name);
    }
    std::sort(added.rbegin(), added.rend());
    std::printf("resident kB added since before the first opening, by mapping:\n");
    for (const auto& [kb, name] : added) std::printf("  %+7ld  %s\n", kb, name.c_str());
  }
  return 0;
}
