#include "platform/HeapRetention.h"

#include <algorithm>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedHeapForReuse() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting one threshold turns the library's own adjustment off, so
        // both are set.
        mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
        mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
    });
#endif
}

void MapLargeBlocksApart() {
#if defined(__GLIBC__)
    static std::once_flag once;
    // Fixes the trim threshold at the library's default too, as one set
    // threshold ends its own adjustment of both.
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold); });
#endif
}

bool ReturnFreedHeapBeyondReuse() {
#if defined(__GLIBC__)
    // The library counts handed-back memory as free still: what was free at
    // the last hand-back (or less, once reused) is not handed back again.
    static std::mutex mutex;
    static size_t freeWhenReturned = 0;
    const std::lock_guard lock(mutex);
    const struct mallinfo2 info = mallinfo2();
    freeWhenReturned = std::min(freeWhenReturned, info.fordblks);
    const size_t bound = std::max(kHeapFreedKept, info.uordblks / 2);
    if (info.fordblks <= bound || info.fordblks - freeWhenReturned <= kHeapFreedKept) return false;
    malloc_trim(0);
    freeWhenReturned = info.fordblks;
    return true;
#else
    return false;
#endif
}
