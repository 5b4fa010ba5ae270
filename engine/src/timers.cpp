/*
 * Keeps one-shot deadlines in fixed slots, plus one flush callback, and fires what is due from
 * process(), which returns the next deadline. The thread from startThread() alternates between
 * process() and sleeping until that deadline. Arming sets m_dirty and signals m_changed to cut the
 * sleep short. m_lock guards the slots, the flush and the flags.
 */
#include "timers.h"

#include <chrono>
#include <climits>

#include "devices/hex_log.h"
#include "platform/window.h"
#include "tonewire.h"

namespace tonewire {

uint64_t MonotonicClock::nowUs() { return monotonicMicroseconds(); }

int OneShotTimers::armWindowTimer(HWND window, int ms)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < kMaxTimers; ++i) {
            if (!m_slots[i].used) {
                // A delay below 1 ms counts as 1: armed at 5000 us with ms 0, it is due at 6000.
                m_slots[i] = Slot{true, m_clock.nowUs() + uint64_t(ms < 1 ? 1 : ms) * 1000, window};
                m_dirty = true;
                m_changed.notify_all();
                return i + 1;
            }
        }
    }
    return 0;
}

void OneShotTimers::armFlush(void (*flush)())
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Arming again while a flush is pending keeps the first callback and its deadline.
    if (m_flushArmed)
        return;
    m_flush = flush;
    m_flushArmed = true;
    m_flushDueUs = m_clock.nowUs() + 1000;
    m_dirty = true;
    m_changed.notify_all();
}

bool OneShotTimers::flushArmed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flushArmed;
}

uint64_t OneShotTimers::process(uint64_t nowUs)
{
    HWND fire[kMaxTimers];
    int ids[kMaxTimers];
    int count = 0;
    void (*flush)() = nullptr;
    uint64_t next = UINT64_MAX;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < kMaxTimers; ++i) {
            Slot &s = m_slots[i];
            if (!s.used)
                continue;
            if (s.dueUs <= nowUs) {
                fire[count] = s.window;
                ids[count++] = i + 1;
                // Freed under the lock before posting, so a timer fires once and its id can be
                // reused.
                s.used = false;
            } else if (s.dueUs < next) {
                next = s.dueUs;
            }
        }
        if (m_flushArmed) {
            if (m_flushDueUs <= nowUs) {
                m_flushArmed = false;
                flush = m_flush;
            } else if (m_flushDueUs < next) {
                next = m_flushDueUs;
            }
        }
    }
    // Runs unlocked because flush may call armFlush(), which takes m_lock itself and would
    // deadlock.
    for (int i = 0; i < count; ++i)
        PostMessage(fire[i], TW_MSG_TIMER, static_cast<uint32_t>(ids[i]), 0);
    if (flush)
        flush(); // may re-arm
    return next;
}

void OneShotTimers::startThread()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            // Cleared before process(), not after: a timer armed during that call sets it again,
            // and the wait below returns at once instead of oversleeping.
            m_dirty = false;
            guard.unlock();
            uint64_t next = process(m_clock.nowUs());
            guard.lock();
            if (m_stop)
                break;
            // Sleep until the next deadline, or until a timer is armed when none is: arming
            // wakes the thread early, so there is nothing to look at in between.
            uint64_t now = m_clock.nowUs();
            auto woken = [this] { return m_stop || m_dirty; };
            if (next == UINT64_MAX)
                m_changed.wait(guard, woken);
            else if (next > now)
                m_changed.wait_for(guard, std::chrono::microseconds(next - now), woken);
        }
    });
}

void OneShotTimers::stopThread()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    // Joined without the lock, which the thread needs to see m_stop and leave.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tonewire
