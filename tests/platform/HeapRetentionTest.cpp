#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/HeapRetention.h"

#if defined(__GLIBC__)
namespace {

void* volatile held;  // keeps the compiler from dropping the allocation

// The bytes the allocator holds in mappings of their own, while a block of
// the size is allocated.
size_t MappedWhileHeld(size_t size) {
    const size_t before = mallinfo2().hblkhd;
    held = std::malloc(size);
    const size_t during = mallinfo2().hblkhd;
    std::free(held);
    return during - before;
}

}  // namespace

// Large transient blocks must not stay in the heap between long-lived small
// ones: from a megabyte on they are mapped, and unmapped when freed; smaller
// ones are reused from the heap.
TEST(HeapRetention, LargeBlocksAreMappedSmallOnesStayInTheHeap) {
    KeepFreedHeapForReuse();
    EXPECT_GE(MappedWhileHeld(kHeapMapThreshold), kHeapMapThreshold);
    EXPECT_GE(MappedWhileHeld(4 * 1024 * 1024), 4u * 1024 * 1024);
    EXPECT_GE(MappedWhileHeld(24 * 1024 * 1024), 24u * 1024 * 1024);
    EXPECT_EQ(MappedWhileHeld(256 * 1024), 0u);
}
#endif
