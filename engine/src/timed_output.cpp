#include "timed_output.h"

#include "realtime.h"


#include <chrono>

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
    int taken = 0;
    // Due already and nothing waiting: straight to the devices, in one batch.
    if (m_count == 0) {
        uint64_t now = m_now();
        while (taken < count && messages[taken].dueUs <= now)
            ++taken;
        if (taken)
            m_deliver(messages, taken);
        m_given += uint64_t(taken);
        m_out += uint64_t(taken);
    }
    bool wasEmpty = m_count == 0;
    for (; taken < count && m_count < kCapacity; ++taken) {
        m_ring[(m_head + m_count) % kCapacity] = messages[taken];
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
