#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/HeapRetention.h"

// A sanitizer brings an allocator of its own, which mallopt does not steer.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZELK_GLIBC_ALLOCATOR 1
#endif

#if defined(ZELK_GLIBC_ALLOCATOR)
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

long ResidentMiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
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

// The player keeps no freed heap for reuse: a large block goes back when
// freed, and so does the freed top of its heap.
TEST(HeapRetentionDeathTest, ThePlayersSettingKeepsNoFreedHeap) {
    // A process of its own, in which no other setting was made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MapLargeBlocksApart();
            const bool mapped = MappedWhileHeld(4 * 1024 * 1024) >= 4u * 1024 * 1024;
            std::vector<void*> blocks;
            blocks.reserve(40 * 1024);
            for (int i = 0; i < 40 * 1024; ++i)
                blocks.push_back(std::malloc(1000));
            const size_t heap = mallinfo2().arena;
            // In the order made: the last ones freed reach the heap's top
            // (the first few stay cached for reuse).
            for (void* b : blocks)
                std::free(b);
            const bool trimmed = mallinfo2().arena < heap / 2;
            std::_Exit(mapped && trimmed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Lists made and freed on a worker thread stay in its heap, which the library
// does not trim; once more is freed than a refresh reuses, it goes back.
TEST(HeapRetention, FreedHeapBeyondReuseGoesBack) {
    KeepFreedHeapForReuse();
    std::vector<char*> pins;
    // About 200 MB of lists in small blocks made on a thread of its own; a
    // refresh ends while they are held, then they are freed.
    const auto makeAndFree = [&pins] {
        std::thread([&pins] {
            std::vector<char*> blocks;
            for (int i = 0; i < 200 * 1024; ++i) {
                blocks.push_back(static_cast<char*>(std::malloc(1000)));
                for (int k = 0; k < 1000; k += 256)
                    blocks.back()[k] = 1;
            }
            pins.push_back(static_cast<char*>(std::malloc(1000)));  // keeps the top taken
            EXPECT_FALSE(ReturnFreedHeapBeyondReuse());
            for (char* b : blocks)
                std::free(b);
        }).join();
    };
    makeAndFree();
    const long freed = ResidentMiB();
    EXPECT_TRUE(ReturnFreedHeapBeyondReuse());
    EXPECT_LT(ResidentMiB(), freed - 100);
    EXPECT_FALSE(ReturnFreedHeapBeyondReuse());  // handed back already

    makeAndFree();  // the lists grow and shrink again
    const long again = ResidentMiB();
    EXPECT_TRUE(ReturnFreedHeapBeyondReuse());
    EXPECT_LT(ResidentMiB(), again - 100);
    for (char* p : pins)
        std::free(p);
}
#endif
