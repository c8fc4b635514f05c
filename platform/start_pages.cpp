#include "platform/start_pages.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvz::platform {
namespace {

// One mapping of /proc/self/smaps, as far as letting it go depends on it.
struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  bool fileWithoutWrites = false;  // a file's, private and not writable
};

// A mapping's first line: "start-end perms offset device inode [path]".
bool readMappingLine(const char* line, Mapping& mapping) {
  unsigned long start = 0;
  unsigned long end = 0;
  unsigned long offset = 0;
  unsigned long inode = 0;
  char permissions[5] = {};
  char device[16] = {};
  char path[2] = {};
  const int fields = std::sscanf(line, "%lx-%lx %4s %lx %15s %lu %1s", &start, &end, permissions,
                                 &offset, device, &inode, path);
  if (fields < 6) return false;
  mapping.start = start;
  mapping.end = end;
  mapping.fileWithoutWrites =
      fields == 7 && inode != 0 && path[0] == '/' && permissions[1] != 'w' && permissions[3] == 'p';
  return true;
}

}  // namespace

void giveStartPagesBack() {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
  if (smaps == nullptr) return;
  char line[4096];
  Mapping mapping;
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    if (readMappingLine(line, mapping)) continue;
    // "Anonymous:" counts the pages of the mapping copied on a write: the relocated data, or
    // a page patched by a debugger. A mapping with one keeps every page.
    if (std::strncmp(line, "Anonymous:", 10) != 0) continue;
    if (mapping.fileWithoutWrites && std::strtoul(line + 10, nullptr, 10) == 0)
      ::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED);
    mapping.fileWithoutWrites = false;
  }
  std::fclose(smaps);
}

}  // namespace kvz::platform
