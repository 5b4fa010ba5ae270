#include "timed_output.h"

#include <chrono>

#include "realtime.h"

namespace tonewire {

TimedOutput::TimedOutput(Deliver deliver, Now now) : m_deliver(std::move(deliver)), m_now(now)
{
    // Started here rather than by the first message that waits: that one comes from the
    // playback timer, which must not create threads.
    m_thread = std::thread([this] { run(); });
}

TimedOutput::~TimedOutput()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        deliverDueLocked(0, true);
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int TimedOutput::submit(const PortMessage *messages, int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t now = m_now();
    const bool wasEmpty = m_count == 0;
    int taken = 0;
    while (taken < count) {
        // Live messages, and messages due already while nothing waits, go straight to
        // the devices, a run of them in one batch.
        auto atOnce = [&](const PortMessage &m) {
            return m.dueUs == Machine::kLive || (m_count == 0 && m.dueUs <= now);
        };
        int n = 0;
        while (taken + n < count && atOnce(messages[taken + n]))
            ++n;
        if (n) {
            m_deliver(messages + taken, n);
            for (int i = 0; i < n; ++i)
                if (messages[taken + i].dueUs != Machine::kLive) {
                    ++m_given;
                    ++m_out;
                }
            taken += n;
            continue;
        }
        if (m_count == kCapacity)
            break;
        m_ring[(m_head + m_count) % kCapacity] = messages[taken++];
        ++m_count;
        ++m_given;
    }
    if (wasEmpty && m_count > 0)
        m_changed.notify_one();
    return taken;
}

void TimedOutput::drain()
{
    std::lock_guard<std::mutex> guard(m_lock);
    deliverDueLocked(0, true);
}

bool TimedOutput::idle()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count == 0;
}

void TimedOutput::deliverDueLocked(uint64_t now, bool all)
{
    // In batches of what is due, in the order given; a batch never wraps the ring.
    while (m_count > 0 && (all || m_ring[m_head].dueUs <= now)) {
        int n = 0;
        while (n < m_count && m_head + n < kCapacity && (all || m_ring[m_head + n].dueUs <= now))
            ++n;
        m_deliver(m_ring + m_head, n);
        m_head = (m_head + n) % kCapacity;
        m_count -= n;
        m_out += uint64_t(n);
        m_sent.notify_all();
    }
}

void TimedOutput::run()
{
    makeThisThreadTimeCritical(); // wakes as close to a message's time as it can
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        if (m_count == 0) {
            m_changed.wait(guard);
            continue;
        }
        uint64_t now = m_now();
        uint64_t due = m_ring[m_head].dueUs;
        if (due > now) {
            m_changed.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::microseconds(due)));
            continue;
        }
        deliverDueLocked(now, false);
    }
}

} // namespace tonewire
