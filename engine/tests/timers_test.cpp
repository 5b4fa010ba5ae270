/*
 * Drives OneShotTimers with a virtual clock, so that deadlines are checked to the microsecond
 * without waiting. Each test arms timers, advances the clock and calls process; a window timer's
 * message reaches its receiver in PumpMessages, while a flush callback runs inside process.
 */
#include "timers.h"

#include <gtest/gtest.h>

#include "platform/window.h"
#include "tonewire.h"

using namespace tonewire;

namespace {

struct Timers : platform::MessageReceiver {
    std::vector<uint32_t> fired;
    intptr_t receive(HWND, uint32_t message, uint32_t wParam, intptr_t) override
    {
        if (message == TW_MSG_TIMER)
            fired.push_back(wParam);
        return 0;
    }
};

int g_flushes = 0;
void countFlush() { ++g_flushes; }

TEST(OneShotTimers, ZeroMillisecondsFiresAfterOneOnTheVirtualClock)
{
    VirtualClock clock;
    OneShotTimers timers(clock);
    Timers r;
    HWND w = platform::CreateWindowHandle(&r);
    int id0 = timers.armWindowTimer(w, 0);
    int id5 = timers.armWindowTimer(w, 5);
    ASSERT_NE(id0, 0);
    ASSERT_NE(id5, id0);

    clock.advanceUs(999);
    // The result is the next deadline on the clock, not the time left: at 999 it is 1000, not 1.
    EXPECT_EQ(timers.process(clock.nowUs()), 1000u);
    platform::PumpMessages();
    EXPECT_TRUE(r.fired.empty());

    clock.advanceUs(1);
    timers.process(clock.nowUs());
    platform::PumpMessages();
    EXPECT_EQ(r.fired, std::vector<uint32_t>{uint32_t(id0)});

    clock.advanceUs(4000);
    // At 5000 the 5 ms timer is due, and UINT64_MAX says that nothing else is armed.
    EXPECT_EQ(timers.process(clock.nowUs()), UINT64_MAX);
    platform::PumpMessages();
    EXPECT_EQ(r.fired.size(), 2u);
    platform::DestroyWindowHandle(w);
}

TEST(OneShotTimers, SlotsRunOutAndFlushArmsOnce)
{
    VirtualClock clock;
    OneShotTimers timers(clock);
    for (int i = 0; i < OneShotTimers::kMaxTimers; ++i)
        EXPECT_NE(timers.armWindowTimer(1, 10), 0);
    EXPECT_EQ(timers.armWindowTimer(1, 10), 0);

    g_flushes = 0;
    // The flush takes no window timer slot: it can be armed while all are in use.
    timers.armFlush(&countFlush);
    timers.armFlush(&countFlush);
    EXPECT_TRUE(timers.flushArmed());
    clock.advanceUs(1000);
    timers.process(clock.nowUs());
    EXPECT_EQ(g_flushes, 1);
    EXPECT_FALSE(timers.flushArmed());
}

} // namespace
