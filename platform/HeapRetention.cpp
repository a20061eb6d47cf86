#include "platform/HeapRetention.h"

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
