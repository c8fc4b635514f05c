#pragma once

namespace kvz::platform {

// Makes every block of 256 KiB or more its own mapping, given back to the system when freed.
// glibc's allocator otherwise raises that bound to the largest block freed so far (a screen's
// picture, 8 MB at 1920x1080): the pictures a chart draws into at each redraw then come from
// the heap and stay resident after the window that drew them is gone. Called once at start,
// before any thread.
void giveLargeBlocksBack();

// Gives the pages of the heap's free blocks back to the system. The allocator keeps them
// otherwise (freed small blocks are many: a closed window's widgets, texts and caches), for as
// long as the program runs. Costs a walk over the free blocks: for rare moments, not a tick.
void giveFreeHeapBack();

}  // namespace kvz::platform
