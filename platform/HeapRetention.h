// How much freed memory the process allocator keeps for reuse.
#pragma once

#include <cstddef>

// The refresh builds lists of tens of megabytes and frees the previous ones
// every time; by default the C library hands large freed regions back to the
// system at once, and the next refresh has to fault every page in again (it
// dominates the cost at 100,000 channels). This keeps up to 64 MB freed at
// the top of a heap (the most the library would keep by itself).
//
// Blocks of 1 MB and more (an index body and its text, growing buffers) get
// mappings of their own, which go back to the system when freed: in the heap
// they left holes that the long-lived log entries allocated after them kept
// from closing, and the heap grew with every refresh. Process-wide;
// idempotent.
inline constexpr std::size_t kHeapMapThreshold = 1024 * 1024;
inline constexpr std::size_t kHeapTrimThreshold = 64 * 1024 * 1024;
void KeepFreedHeapForReuse();

// The player's setting: only the mapping of large blocks, so a large list it
// read goes back once freed, while freed small blocks go back as the library
// trims by itself; the player reuses no lists of tens of megabytes, and
// freed memory kept for them would only add to what it holds.
void MapLargeBlocksApart();

// How much freed heap is left alone after a refresh: this, or half of what
// is in use when that is more (about what the next refresh reuses).
inline constexpr std::size_t kHeapFreedKept = 64 * 1024 * 1024;
// When more is freed than that bound, and this much more than at the last
// hand-back (after the lists shrank: a directory gone, the log cleared),
// hands freed heap memory back to the system in every heap arena, the
// worker's too, whose free top the library never trims at the threshold
// above. The library's trim gives back every whole freed page, not only what
// lies beyond the bound: the next refresh faults in what it reuses again.
// Returns whether it did.
bool ReturnFreedHeapBeyondReuse();
