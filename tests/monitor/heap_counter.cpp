// Counts live heap bytes by wrapping glibc's allocator. mallinfo2() cannot serve: chunks that
// glibc caches per thread after free() still count as in use there, which hides small leaks.
// Linked only into the memory test program, and never into a sanitizer build.
#include "tests/monitor/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<std::int64_t> liveBytes{0};

void* counted(void* pointer) {
  if (pointer) liveBytes += std::int64_t(malloc_usable_size(pointer));
  return pointer;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  return counted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
  return counted(__libc_calloc(count, size));
}
void free(void* pointer) {
  if (!pointer) return;
  liveBytes -= std::int64_t(malloc_usable_size(pointer));
  __libc_free(pointer);
}
void* realloc(void* pointer, std::size_t size) {
  const std::int64_t before = pointer ? std::int64_t(malloc_usable_size(pointer)) : 0;
  void* moved = __libc_realloc(pointer, size);
  if (moved) {
    liveBytes += std::int64_t(malloc_usable_size(moved)) - before;
  } else if (pointer && size == 0) {
    liveBytes -= before;
  }
  return moved;
}
void* memalign(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = counted(__libc_memalign(alignment, size));
  if (!pointer) return ENOMEM;
  *result = pointer;
  return 0;
}
}

namespace kvz::testing {
std::int64_t liveHeapBytes() {
  return liveBytes.load();
}
}  // namespace kvz::testing
