#include "song/sub_heap.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/global_memory.h"

namespace song {

namespace {

// The blocks of one pool: a set of handles (never 0) kept open-addressed in a table of a
// power-of-two size, at most half full. Adding a block costs no allocation of its own,
// which matters when a track of thousands of texts is read.
class BlockSet {
public:
    bool insert(HGLOBAL h)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = home(h);
        for (; m_slots[i] != 0; i = (i + 1) & mask())
            if (m_slots[i] == h)
                return false;
        m_slots[i] = h;
        ++m_count;
        return true;
    }

    bool erase(HGLOBAL h)
    {
        if (m_slots.empty())
            return false;
        size_t i = home(h);
        for (; m_slots[i] != h; i = (i + 1) & mask())
            if (m_slots[i] == 0)
                return false;
        // Moves later members of the probe run back into the gap, so that no search
        // stops early at it.
        size_t gap = i;
        for (size_t j = (gap + 1) & mask(); m_slots[j] != 0; j = (j + 1) & mask()) {
            const size_t want = home(m_slots[j]);
            // Whether j's home lies cyclically outside (gap, j]: then it may fill the gap.
            if (((j - want) & mask()) >= ((j - gap) & mask())) {
                m_slots[gap] = m_slots[j];
                gap = j;
            }
        }
        m_slots[gap] = 0;
        --m_count;
        return true;
    }

    template <class F> void forEach(F f) const
    {
        for (HGLOBAL h : m_slots)
            if (h)
                f(h);
    }
    size_t size() const { return m_count; }

private:
    size_t mask() const { return m_slots.size() - 1; }
    size_t home(HGLOBAL h) const { return (uint32_t(h) * 0x9E3779B1u >> 7) & mask(); }
    void grow()
    {
        std::vector<HGLOBAL> old(std::max<size_t>(16, m_slots.size() * 2), 0);
        old.swap(m_slots);
        m_count = 0;
        for (HGLOBAL h : old)
            if (h)
                insert(h);
    }

    std::vector<HGLOBAL> m_slots;
    size_t m_count = 0;
};

// Pools live in one table of the sequencer's thread; handle 0 is never used. The pool
// last asked for is remembered: a track's blocks are made one after another.
struct Pools {
    std::unordered_map<SubHeapHandle, BlockSet> byHandle;
    SubHeapHandle next = 1;
    SubHeapHandle lastHandle = 0;
    BlockSet *last = nullptr;

    BlockSet *find(SubHeapHandle pool)
    {
        if (pool == lastHandle && last)
            return last;
        auto it = byHandle.find(pool);
        if (it == byHandle.end())
            return nullptr;
        lastHandle = pool;
        last = &it->second;
        return last;
    }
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
    it->second.forEach([](HGLOBAL b) { GlobalFree(b); });
    if (p.lastHandle == pool)
        p.last = nullptr;
    p.byHandle.erase(it);
}

HGLOBAL AllocDataBlock(SubHeapHandle pool, uint32_t size)
{
    BlockSet *set = pools().find(pool);
    if (!set || size > 0x7FFFFFF0u)
        return 0;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size + 4);
    if (!h)
        return 0;
    auto *bytes = static_cast<uint8_t *>(GlobalLock(h));
    std::memcpy(bytes, &size, 4);
    GlobalUnlock(h);
    set->insert(h);
    return h;
}

HGLOBAL AllocDataBlockFrom(SubHeapHandle pool, const uint8_t *data, uint32_t length, uint32_t size)
{
    BlockSet *set = pools().find(pool);
    if (!set || size > 0x7FFFFFF0u || length > size)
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
    set->insert(h);
    return h;
}

void ReleaseDataBlock(SubHeapHandle pool, HGLOBAL block)
{
    BlockSet *set = pools().find(pool);
    if (!set || !set->erase(block))
        return;
    GlobalFree(block);
}

uint8_t *LockDataBlock(HGLOBAL block)
{
    auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
    return bytes ? bytes + 4 : nullptr;
}

uint8_t *LockDataBlock(HGLOBAL block, uint32_t &length)
{
    auto *bytes = static_cast<uint8_t *>(GlobalLock(block));
    length = 0;
    if (!bytes)
        return nullptr;
    std::memcpy(&length, bytes, 4);
    return bytes + 4;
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
    BlockSet *set = pools().find(pool);
    return set ? static_cast<uint32_t>(set->size()) : 0;
}

} // namespace song
