#pragma once

#include <cstddef>

namespace kvz::platform {

// What releaseStartPages() gave back to the kernel.
struct ReleasedPages {
  std::size_t objects = 0;  // the program and its shared libraries
  std::size_t bytes = 0;    // the extent of the segments advised (not all of it was resident)
};

// Drops from the process's page table the pages of its loaded code and read-only data that
// the start touched: the dynamic linker's symbol and relocation tables, read once to bind every
// symbol, and the code that only ran at start (the kernel maps code 64 KiB at a time around
// each page used). These pages are clean copies of the files: they stay in the page cache, and
// a page used again is mapped back from it on its next use (a minor fault), exactly as after
// the kernel's own reclaim, which may drop them at any time. Only the read-only segments of the
// objects the dynamic linker lists are touched, under its lock (none loaded or unloaded
// meanwhile); their relocated data (RELRO), writable segments, the heap and the stacks are not.
// Called once the start is over, the resident memory is then what the running loop uses.
ReleasedPages releaseStartPages();

}  // namespace kvz::platform
