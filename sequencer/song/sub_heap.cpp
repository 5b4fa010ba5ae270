#include "song/sub_heap.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/global_memory.h"

namespace song {

namespace {

// Pools live in one table of the sequencer's thread; handle 0 is never used.
struct Pools {
    std::unordered_map<SubHeapHandle, std::unordered_set<HGLOBAL>> byHandle;
    SubHeapHandle next = 1;
};

Pools &pools()
{
    static Pools p;
    return p;
}

} // namespace

SubHeapHandle NewSubHeap()
{
    Pools &p = pools();
    SubHeapHandle h = p.next++;
    if (p.next == 0)
        p.next = 1;
    p.byHandle[h];
    return h;
}

void FreeSubHeap(SubHeapHandle pool)
{
    Pools &p = pools();
    auto it = p.byHandle.find(pool);
    if (it == p.byHandle.end())
        return;
    for (HGLOBAL b : it->second)
        GlobalFree(b);
    p.byHandle.erase(it);
}

HGLOBAL AllocDataBlock(SubHeapHandle pool, uint32_t size)
{
    Pools &p = pools();
    auto it = p.byHandle.find(pool);
    if (it == p.byHandle.end() || size > 0x7FFFFFF0u)
        return 0;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size + 4);
    if (!h)
        return 0;
    auto *bytes = static_cast<uint8_t *>(GlobalLock(h));
    std::memcpy(bytes, &size, 4);
    GlobalUnlock(h);
    it->second.insert(h);
    return h;
}

HGLOBAL AllocDataBlockFrom(SubHeapHandle pool, const uint8_t *data, uint32_t length, uint32_t size)
{
    Pools &p = pools();
    auto it = p.byHandle.find(pool);
    if (it == p.byHandle.end() || size > 0x7FFFFFF0u || length > size)
        return 0;
    // Written at once, so not zero-filled first.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size + 4);
    if (!h)
        return 0;
    auto *bytes = static_cast<uint8_t *>(GlobalLock(h));
    std::memcpy(bytes, &size, 4);
    if (length)
        std::memcpy(bytes + 4, data, length);
    if (size > length)
        std::memset(bytes + 4 + length, 0, size - length);
    GlobalUnlock(h);
    it->second.insert(h);
    return h;
}

void ReleaseDataBlock(SubHeapHandle pool, HGLOBAL block)
{
    Pools &p = pools();
    auto it = p.byHandle.find(pool);
    if (it == p.byHandle.end() || it->second.erase(block) == 0)
        return;
    GlobalFree(block);
}

uint8_t *LockDataBlock(HGLOBAL block)
{
    auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
    return bytes ? bytes + 4 : nullptr;
}

void UnlockDataBlock(HGLOBAL block)
{
    GlobalUnlock(block);
}

uint32_t DataBlockLength(HGLOBAL block)
{
    const auto *bytes = static_cast<const uint8_t *>(GlobalLock(block));
    if (!bytes)
        return 0;
    uint32_t size;
    std::memcpy(&size, bytes, 4);
    GlobalUnlock(block);
    return size;
}

HGLOBAL CopyDataBlock(SubHeapHandle pool, HGLOBAL block)
{
    const uint32_t size = DataBlockLength(block);
    const uint8_t *src = LockDataBlock(block);
    if (!src)
        return 0;
    HGLOBAL copy = AllocDataBlock(pool, size);
    if (copy) {
        std::memcpy(LockDataBlock(copy), src, size);
        UnlockDataBlock(copy);
    }
    UnlockDataBlock(block);
    return copy;
}

uint32_t SubHeapBlockCount(SubHeapHandle pool)
{
    Pools &p = pools();
    auto it = p.byHandle.find(pool);
    return it == p.byHandle.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

} // namespace song
