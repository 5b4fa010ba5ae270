/*
 * Follows two blocks through their lives, one from a zeroed allocation to a stale handle, the
 * other through growing and shrinking. The first test compares block counts with the number taken
 * at its start, so blocks that already exist do not disturb it.
 */
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GlobalMemory, AllocZeroFilledLockCountsAndFree)
{
    const uint32_t before = GlobalBlockCount();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalLockCount(h), 2u);
    // The result tells whether locks remain: the count goes from 2 to 1 here, then from 1 to 0 on
    // the next call.
    EXPECT_NE(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0) << "unlocking an unlocked block stays at zero";
    EXPECT_EQ(GlobalBlockCount(), before + 1);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalBlockCount(), before);
    // A freed handle is recognised as stale, even after its slot is reused.
    HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(again, h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    // Success returns 0 and failure returns the handle, so getting h back means the stale handle
    // was refused.
    EXPECT_EQ(GlobalFree(h), h);
    GlobalFree(again);
}

TEST(GlobalMemory, ResizeKeepsContentsAndHandleAndRefusesWhileLocked)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "abcd", 4);
    // The lock taken inside the memcpy call is still held, so this must fail and leave the size at
    // 4.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), 0u) << "a locked block cannot move";
    EXPECT_EQ(GlobalSize(h), 4u);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    EXPECT_EQ(p[4], 0);
    // The first and last added bytes stand for the whole zeroed range from 4 to the end.
    EXPECT_EQ(p[(1 << 20) - 1], 0);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 2, 0), h);
    EXPECT_EQ(GlobalSize(h), 2u);
    GlobalFree(h);
    EXPECT_EQ(GlobalAlloc(0, 0x7FFFFFFF), 0u) << "absurd sizes fail instead of aborting";
    EXPECT_EQ(GlobalReAlloc(0, 10, 0), 0u);
}
