#include "platform/large_blocks.h"

#include <malloc.h>

namespace kvz::platform {

void giveLargeBlocksBack() {
  // Setting the bound also turns off glibc's raising of it (and of the heap's trim threshold).
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void giveFreeHeapBack() {
  ::malloc_trim(0);
}

}  // namespace kvz::platform
