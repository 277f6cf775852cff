#pragma once

// Makes every large block the C library hands out a mapping of its own, so
// a buffer that keeps growing (a streamed model answer, a page image) grows
// by moving pages instead of copying its bytes on the thread that appends.
// Without it, glibc raises its bound for such blocks each time one is freed,
// and a 40 MB answer text is then copied whole at each growth step, which
// freezes the window. Call once, first thing in main; it does nothing on
// other C libraries.
void tuneAllocatorForGrowingBuffers();
