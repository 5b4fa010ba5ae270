// The engine's stand-in for "interrupts disabled": a tiny lock held only for a few
// instructions around ring positions, so that callback threads never sleep on it.
#pragma once

#include <atomic>
#include <thread>

namespace tonewire {

class SpinLock {
public:
    void lock()
    {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
            while (m_flag.test(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }
    void unlock() { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag;
};

} // namespace tonewire
