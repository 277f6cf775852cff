#include "core/allocatortuning.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void tuneAllocatorForGrowingBuffers()
{
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Blocks at or past 4 MB are rare (answers, images, whole files), so the
    // cost of mapping each one is small against the copies it spares.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}
