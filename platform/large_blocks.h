#pragma once

namespace kvz::platform {

// Makes every block of 256 KiB or more its own mapping, given back to the system when freed.
// glibc's allocator otherwise raises that bound to the largest block freed so far (a screen's
// picture, 8 MB at 1920x1080): the pictures a chart draws into at each redraw then come from
// the heap and stay resident after the window that drew them is gone. Called once at start,
// before any thread.
void giveLargeBlocksBack();

}  // namespace kvz::platform
