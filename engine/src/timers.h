// One-shot timers: the X35 timers that post 1133 to a window, and the 1-millisecond
// flush timer that retries queued short messages while the driver is busy.
//
// process(now) fires what is due; the real timer thread sleeps until the next deadline
// and calls it, tests call it on a virtual clock. Slots are fixed: arming never
// allocates.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "clock.h"
#include "platform/handles.h"

namespace tonewire {

class OneShotTimers {
public:
    static constexpr int kMaxTimers = 16;

    explicit OneShotTimers(Clock &clock) : m_clock(clock) {}
    ~OneShotTimers() { stopThread(); }

    // Posts 1133 with the timer id to window after max(ms, 1) milliseconds. Returns the
    // timer id (1..), or 0 when all timers are in use.
    int armWindowTimer(HWND window, int ms);
    // Calls flush() on the timer thread after 1 ms unless it is armed already.
    void armFlush(void (*flush)());
    bool flushArmed();

    // Fires every timer due at nowUs. Returns the next deadline (UINT64_MAX when none).
    uint64_t process(uint64_t nowUs);

    void startThread();
    void stopThread();

private:
    struct Slot {
        bool used = false;
        uint64_t dueUs = 0;
        HWND window = 0;
    };
    void wake();

    Clock &m_clock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Slot m_slots[kMaxTimers];
    bool m_flushArmed = false;
    uint64_t m_flushDueUs = 0;
    void (*m_flush)() = nullptr;
    bool m_stop = false;
    bool m_dirty = false; // a timer was armed since the thread last looked
    std::thread m_thread;
};

} // namespace tonewire
