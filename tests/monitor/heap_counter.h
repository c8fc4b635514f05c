#pragma once

#include <cstdint>

namespace kvz::testing {

// Bytes of heap in use in this process, counted exactly by the malloc family of this test
// program (heap_counter.cpp replaces it and forwards to glibc's allocator).
std::int64_t liveHeapBytes();

}  // namespace kvz::testing
