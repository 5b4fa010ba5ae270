// Pools of DataBlocks. Each track keeps the text and System Exclusive data of its events in
// its own pool, so that a whole track's data is freed at once. A DataBlock is a global
// block holding a 32-bit byte count and then that many bytes.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "song/event_rec.h"

namespace song {

SubHeapHandle NewSubHeap();
// Frees the pool and every block in it.
void FreeSubHeap(SubHeapHandle pool);
// A new zero-filled block of size data bytes in the pool; 0 when memory is short.
HGLOBAL AllocDataBlock(SubHeapHandle pool, uint32_t size);
// A new block of size data bytes in the pool holding a copy of the first length bytes of
// data (length at most size); the bytes after them are zero. 0 when memory is short.
HGLOBAL AllocDataBlockFrom(SubHeapHandle pool, const uint8_t *data, uint32_t length, uint32_t size);
void ReleaseDataBlock(SubHeapHandle pool, HGLOBAL block);
// Pointer to the data (past the count), or null for a bad handle.
uint8_t *LockDataBlock(HGLOBAL block);
// The same, also giving the byte count (0 for a bad handle) with the one lock.
uint8_t *LockDataBlock(HGLOBAL block, uint32_t &length);
void UnlockDataBlock(HGLOBAL block);
uint32_t DataBlockLength(HGLOBAL block);
// A block in another pool with the same count and bytes; 0 on failure.
HGLOBAL CopyDataBlock(SubHeapHandle pool, HGLOBAL block);
// Number of blocks in a pool (for tests and statistics).
uint32_t SubHeapBlockCount(SubHeapHandle pool);

// The DataBlock handle kept in EventRec::value.
inline HGLOBAL blockOf(const EventRec &e) { return static_cast<HGLOBAL>(static_cast<uint32_t>(e.value)); }
inline int32_t blockValue(HGLOBAL h) { return static_cast<int32_t>(h); }
inline bool hasDataBlock(const EventRec &e)
{
    return (e.kind == KIND_TEXT || e.kind == KIND_SYSEX) && e.value != 0;
}

} // namespace song
