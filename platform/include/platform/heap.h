// How the program's heap keeps and hands out memory, set once at start.
//
// A song's records, its encoded tracks and the windows' paint images are a few megabytes
// of blocks of tens of kilobytes to a few megabytes. Left to its defaults the C library
// gives blocks above a changing threshold a mapping of their own, returns it to the system
// when the block is freed and keeps little free memory at the top of the heap; and every
// page of memory new to the program is faulted in one 4 KB page at a time when it is first
// written. On a virtual machine a first touch costs several microseconds a page, so the
// first song opened spends as long faulting in its memory as decoding it.
#pragma once

#include <cstddef>

#include "platform/export.h"

namespace platform {

// Blocks of up to 32 MB come from the heap, and up to 64 MB of free memory stays at its
// top, so that a closed song's memory and a window's old paint image are used again by
// what comes next instead of being returned and faulted in again. Then `reserveBytes` are
// added to the heap at once (address space only: nothing is touched) and marked for
// transparent huge pages, so that the first write into each 2 MB of it is one fault
// instead of 512. The program's resident memory grows in 2 MB steps as the reserve is
// used, and does not shrink when a song is closed. Call once, first thing in main, before
// other threads start. Returns false where the C library or the system has none of this
// (or a memory checker has replaced the allocator); the heap then keeps its defaults.
QV_PLATFORM_API bool PrepareHeap(std::size_t reserveBytes = std::size_t(24) << 20);

} // namespace platform
