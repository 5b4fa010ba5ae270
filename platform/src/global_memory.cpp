/*
 * Hands out numeric handles for heap blocks and keeps the blocks in one table shared by the whole
 * process. The functions take the table's mutex before they touch it, and find() turns a handle
 * back into its slot. Locking raises a count and yields the block's address; GlobalReAlloc refuses
 * a block whose count is above zero, so resizing cannot move data in use. A freed slot is reused
 * by a later allocation.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A handle is (generation << 20) | (slot + 1): a freed slot gets a new generation, so a
// stale handle is recognised instead of reaching another block.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxBlockSize = 256u << 20;

struct Block {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t locks = 0;
    uint32_t generation = 1;
    bool used = false;
};

struct Table {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<uint32_t> freeSlots;
    uint32_t live = 0;
};

Table &table()
{
    static Table t;
    return t;
}

// The caller must hold the mutex and drop the result before releasing it: a later GlobalAlloc can
// grow the vector and move its entries.
Block *find(Table &t, HGLOBAL h)
{
    if (h == 0)
        return nullptr;
    const uint32_t slot = (h & kSlotMask) - 1;
    if ((h & kSlotMask) == 0 || slot >= t.blocks.size())
        return nullptr;
    Block &b = t.blocks[slot];
    if (!b.used || (b.generation & 0xFFF) != (h >> kSlotBits))
        return nullptr;
    return &b;
}

} // namespace

extern "C" {

HGLOBAL GlobalAlloc(uint32_t flags, uint32_t size)
{
    if (size > kMaxBlockSize)
        return 0;
    // One byte more than asked, so that an empty block still has an address.
    void *p = (flags & GMEM_ZEROINIT) ? std::calloc(size + 1, 1) : std::malloc(size + 1);
    if (!p)
        return 0;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        // The slot is stored plus one in 20 bits, so the highest usable slot is kSlotMask - 1.
        if (t.blocks.size() >= kSlotMask) {
            std::free(p);
            return 0;
        }
        slot = static_cast<uint32_t>(t.blocks.size());
        t.blocks.emplace_back();
    }
    Block &b = t.blocks[slot];
    b.data = static_cast<uint8_t *>(p);
    b.size = size;
    b.locks = 0;
    b.used = true;
    ++t.live;
    // Slot 0 with generation 1 gives 0x100001. The slot part is at least 1, so a valid handle is
    // never 0.
    return ((b.generation & 0xFFF) << kSlotBits) | (slot + 1);
}

HGLOBAL GlobalReAlloc(HGLOBAL h, uint32_t size, uint32_t flags)
{
    if (size > kMaxBlockSize)
        return 0;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    // realloc may move the data, which would leave the holder of a lock with a dead address.
    if (!b || b->locks > 0)
        return 0;
    void *p = std::realloc(b->data, size + 1);
    // The old data survives a failed realloc, so the handle stays usable at its old size.
    if (!p)
        return 0;
    b->data = static_cast<uint8_t *>(p);
    if ((flags & GMEM_ZEROINIT) && size > b->size)
        std::memset(b->data + b->size, 0, size - b->size);
    b->size = size;
    return h;
}

void *GlobalLock(HGLOBAL h)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    if (!b)
        return nullptr;
    ++b->locks;
    return b->data;
}

int GlobalUnlock(HGLOBAL h)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    if (!b || b->locks == 0)
        return 0;
    --b->locks;
    // 0 means either that the last lock is gone or that there was nothing to unlock.
    return b->locks > 0;
}

uint32_t GlobalSize(HGLOBAL h)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    return b ? b->size : 0;
}

uint32_t GlobalLockCount(HGLOBAL h)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    return b ? b->locks : 0;
}

HGLOBAL GlobalFree(HGLOBAL h)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    Block *b = find(t, h);
    // Success returns 0, so handing the handle back signals failure.
    if (!b)
        return h;
    std::free(b->data);
    b->data = nullptr;
    b->size = 0;
    b->locks = 0;
    b->used = false;
    ++b->generation;
    t.freeSlots.push_back((h & kSlotMask) - 1);
    --t.live;
    return 0;
}

uint32_t GlobalBlockCount(void)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    return t.live;
}

} // extern "C"
