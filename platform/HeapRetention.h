// How much freed memory the process allocator keeps for reuse.
#pragma once

// The refresh builds lists of tens of megabytes and frees the previous ones
// every time; by default the C library hands large freed regions back to the
// system at once, and the next refresh has to fault every page in again (it
// dominates the cost at 100,000 channels). This keeps up to 256 MB of freed
// memory at the top of the heap, and blocks up to 32 MB (the largest the
// library would pick by itself) in the heap. Process-wide; idempotent.
void KeepFreedHeapForReuse();

// The player's opposite: it runs all day and reads a large list now and
// then on a worker, whose heap the library never trims. Blocks of 1 MB and
// more are mapped each on its own and go back to the system when freed.
// Process-wide; idempotent; not together with KeepFreedHeapForReuse.
void ReturnLargeBlocksWhenFreed();
