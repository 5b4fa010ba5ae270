/*
 * Tests the notification path in two layers. NotifyQueue is a bounded ring in which deferred work
 * gets room that ordinary entries are refused; Notifier sits in front of it and either addresses a
 * window directly or stores for a later take. A take hands ordinary messages to the caller but
 * runs deferred work through a callback, here record, which leaves its trace in the shared g_work.
 */
#include "notify_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors.h"
#include "platform/window.h"

using namespace tonewire;

namespace {

std::vector<std::pair<uint16_t, int32_t>> g_work;
void record(uint16_t kind, int32_t object) { g_work.push_back({kind, object}); }

struct Counter : platform::MessageReceiver {
    int wakeups = 0;
    intptr_t receive(HWND, uint32_t message, uint32_t, intptr_t) override
    {
        if (message == TW_MSG_WAKEUP)
            ++wakeups;
        return 0;
    }
};

TEST(NotifyQueue, FullRingKeeps127AndDeferredWorkDisplacesTheOldest)
{
    NotifyQueue q;
    // The ring accepts i = 0 to 126 and refuses 127, 128 and 129, leaving the entries already
    // stored untouched.
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(q.store(Notification{TW_MSG_BEAT, 0, i}), i < 127) << i;
    EXPECT_EQ(q.count(), 127u);

    // A late 1132 takes the place of the oldest ordinary entry (position 0).
    EXPECT_TRUE(q.store(Notification{TW_MSG_DEFERRED, 3, 77}));
    Notification work[NotifyQueue::kSlots];
    ASSERT_EQ(q.takeDeferred(work), 1u);
    EXPECT_EQ(work[0].lParam, 77);
    Notification n;
    ASSERT_TRUE(q.pop(n)); // the consumed head is skipped
    EXPECT_EQ(n.lParam, 1);

}

TEST(NotifyQueue, DeferredWorkReusesAConsumedSlotBeforeOverwriting)
{
    NotifyQueue q;
    q.store(Notification{TW_MSG_BEAT, 0, -1});
    q.store(Notification{TW_MSG_DEFERRED, 0, 10});
    // Two entries plus these 125 make 127, so the ring is full.
    for (int i = 0; i < 125; ++i)
        q.store(Notification{TW_MSG_BEAT, 0, i});
    Notification work[NotifyQueue::kSlots];
    ASSERT_EQ(q.takeDeferred(work), 1u); // consumed, but not at the head
    // Taking work from the middle frees no room for an ordinary entry; only deferred work may
    // reuse that slot.
    EXPECT_FALSE(q.store(Notification{TW_MSG_BEAT, 0, 999}));
    ASSERT_TRUE(q.store(Notification{TW_MSG_DEFERRED, 0, 20}));
    ASSERT_EQ(q.takeDeferred(work), 1u);
    EXPECT_EQ(work[0].lParam, 20);
    Notification n;
    ASSERT_TRUE(q.pop(n));
    EXPECT_EQ(n.lParam, -1); // the oldest ordinary entry survived
    // The slot that held 10 and then 20 is consumed again, so pop passes over it to the first beat
    // of the loop.
    ASSERT_TRUE(q.pop(n));
    EXPECT_EQ(n.lParam, 0);

    NotifyQueue all;
    for (int i = 0; i < 127; ++i)
        all.store(Notification{TW_MSG_DEFERRED, 0, i});
    // With nothing but pending work in the ring there is no ordinary entry to displace, so the
    // store fails rather than lose work.
    EXPECT_FALSE(all.store(Notification{TW_MSG_DEFERRED, 0, 127}));
}

TEST(Notifier, QueuedModeWakesOnceAndX48Order)
{
    Counter c;
    HWND w = platform::CreateWindowHandle(&c);
    Notifier n;
    n.reset(w, true);
    ASSERT_EQ(n.setWakeup(TW_MSG_WAKEUP, 0, 0), 0);
    EXPECT_EQ(n.setWakeup(TW_MSG_WAKEUP, 0, 0), TW_ERR_NOT_AVAILABLE);
    n.notify(TW_MSG_BEAT, 0, 96);
    n.notify(TW_MSG_DEFERRED, TW_WORK_COMMAND, 5);
    n.notify(TW_MSG_END, 1, 480);
    platform::PumpMessages();
    // Three notifications give one wake-up: no further one is sent until a take has found the
    // queue empty.
    EXPECT_EQ(c.wakeups, 1);

    // g_work outlives each test, so it is emptied before its size is checked.
    g_work.clear();
    EngineMsg m;
    // This one take returns the beat and also performs the work stored behind it.
    ASSERT_EQ(n.take(m, false, &record), 1);
    EXPECT_EQ(m.message, TW_MSG_BEAT);
    EXPECT_EQ(int32_t(m.lParam), 96);
    EXPECT_EQ(m.hwnd, w);
    ASSERT_EQ(g_work.size(), 1u); // the 1132 was performed, never handed out
    ASSERT_EQ(n.take(m, false, &record), 1);
    EXPECT_EQ(m.message, TW_MSG_END);
    EXPECT_EQ(n.take(m, false, &record), 0);
    EXPECT_FALSE(n.wakeupOutstanding());

    // The next store wakes the window again.
    n.notify(TW_MSG_BEAT, 0, 192);
    platform::PumpMessages();
    EXPECT_EQ(c.wakeups, 2);
    platform::DestroyWindowHandle(w);
}

TEST(Notifier, PendingFollowReportWaitsForTheCallersMessages)
{
    Notifier n;
    n.reset(0, true);
    n.setQueued(true);
    n.notify(TW_MSG_FOLLOW, 7, 0); // never queued: only marked
    EngineMsg m;
    // With true as the second argument the follow report is held back, yet stays pending for the
    // next take that passes false.
    EXPECT_EQ(n.take(m, true, &record), 0);
    EXPECT_TRUE(n.followPending());
    ASSERT_EQ(n.take(m, false, &record), 1);
    EXPECT_EQ(m.message, TW_MSG_FOLLOW);
    EXPECT_EQ(m.wParam, 7);
    EXPECT_EQ(n.take(m, false, &record), 0);
}

TEST(Notifier, BeatCoalescingHoldsOnlyTheNewestPosition)
{
    Notifier n;
    n.reset(0, true);
    n.setQueued(true);
    n.setBeatCoalescing(true);
    for (int i = 1; i <= 5; ++i)
        n.notify(TW_MSG_BEAT, 0, i * 120);
    EngineMsg m;
    ASSERT_EQ(n.take(m, false, &record), 1);
    EXPECT_EQ(m.message, TW_MSG_BEAT);
    // Of 120, 240, 360, 480 and 600 only the last is left to take.
    EXPECT_EQ(int32_t(m.lParam), 600);
    EXPECT_EQ(n.take(m, false, &record), 0);
}

TEST(Notifier, DirectModeErrorsAndNoOwner)
{
    // Discards an error left by earlier tests, since the last error is kept outside the Notifier.
    takeLastError();
    Notifier n;
    n.reset(0, false);
    n.notify(TW_MSG_BEAT, 0, 0); // nobody owns the engine: silently nothing
    EXPECT_EQ(takeLastError(), 0);
    n.reset(12345, true);        // not a window
    n.notify(TW_MSG_BEAT, 0, 0);
    EXPECT_EQ(takeLastError(), TW_ERR_NO_WINDOW);
    n.setQueued(true);
    // The first 127 fit; the last, i = 127, raises the error.
    for (int i = 0; i < 128; ++i)
        n.notify(TW_MSG_BEAT, 0, i);
    EXPECT_EQ(takeLastError(), TW_ERR_QUEUE_FULL);
}

} // namespace
