#include "timed_output.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "realtime.h"

namespace tonewire {

TimedOutput::TimedOutput(Deliver deliver, Now now, DeliverLong deliverLong)
    : m_deliver(std::move(deliver)), m_deliverLong(std::move(deliverLong)), m_now(now)
{
    std::fill(std::begin(m_longSize), std::end(m_longSize), -1);
    if (m_deliverLong)
        m_bytes.reset(new uint8_t[kLongBytes]);
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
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
        m_timerAt = 0;
        setTimerLocked(1); // at once: the thread wakes and sees the stop
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_timer >= 0)
        ::close(m_timer);
}

void TimedOutput::setTimerLocked(uint64_t at)
{
    if (at == m_timerAt)
        return;
    m_timerAt = at;
    // it_value 0 stops the timer; a time already past fires it at once.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at / 1000000);
    when.it_value.tv_nsec = static_cast<long>(at % 1000000) * 1000;
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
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
        const int slot = (m_head + m_count) % kCapacity;
        m_ring[slot] = messages[taken++];
        m_longSize[slot] = -1;
        ++m_count;
        ++m_given;
    }
    if (wasEmpty && m_count > 0)
        setTimerLocked(std::max<uint64_t>(m_ring[m_head].dueUs, 1));
    return taken;
}

bool TimedOutput::submitLong(int port, const uint8_t *data, size_t size, uint64_t dueUs)
{
    if (!m_deliverLong || size > kLongBytes)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_count == 0 && dueUs <= m_now()) {
        // Due, with nothing ahead of it: straight to the device.
        m_deliverLong(port, data, size, dueUs);
        ++m_given;
        ++m_out;
        m_sent.notify_all();
        return true;
    }
    if (m_count == kCapacity)
        return false;
    const size_t at = (m_bytesHead + m_bytesUsed) % kLongBytes;
    const size_t skipped = at + size > kLongBytes ? kLongBytes - at : 0;
    if (m_bytesUsed + skipped + size > kLongBytes)
        return false;
    std::memcpy(m_bytes.get() + (skipped ? 0 : at), data, size);
    m_bytesUsed += skipped + size;
    const int slot = (m_head + m_count) % kCapacity;
    m_ring[slot] = PortMessage{port, 0, dueUs};
    m_longSize[slot] = static_cast<int32_t>(size);
    const bool wasEmpty = m_count == 0;
    ++m_count;
    ++m_given;
    if (wasEmpty)
        setTimerLocked(std::max<uint64_t>(dueUs, 1));
    return true;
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

void TimedOutput::deliverLongAtHeadLocked()
{
    const size_t size = static_cast<size_t>(m_longSize[m_head]);
    if (m_bytesHead + size > kLongBytes) {
        // It did not fit before the end when it was given: it starts at 0.
        m_bytesUsed -= kLongBytes - m_bytesHead;
        m_bytesHead = 0;
    }
    m_deliverLong(m_ring[m_head].port, m_bytes.get() + m_bytesHead, size, m_ring[m_head].dueUs);
    m_bytesHead = (m_bytesHead + size) % kLongBytes;
    m_bytesUsed -= size;
    m_longSize[m_head] = -1;
}

void TimedOutput::deliverDueLocked(uint64_t now, bool all)
{
    // In batches of what is due, in the order given; a batch never wraps the ring, and
    // a long message goes on its own between them.
    while (m_count > 0 && (all || m_ring[m_head].dueUs <= now)) {
        int n = 0;
        if (m_longSize[m_head] >= 0) {
            deliverLongAtHeadLocked();
            n = 1;
        } else {
            while (n < m_count && m_head + n < kCapacity && m_longSize[m_head + n] < 0 &&
                   (all || m_ring[m_head + n].dueUs <= now))
                ++n;
            m_deliver(m_ring + m_head, n);
        }
        m_head = (m_head + n) % kCapacity;
        m_count -= n;
        m_out += uint64_t(n);
        m_sent.notify_all();
    }
}

void TimedOutput::run()
{
    makeThisThreadTimeCritical(); // wakes as close to a message's time as it can
    for (;;) {
        uint64_t expirations = 0;
        if (::read(m_timer, &expirations, sizeof expirations) < 0 && errno != EINTR && errno != EAGAIN)
            return; // no timer: the destructor delivers what waits
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop)
            return;
        m_timerAt = 0; // it fired (or was set again meanwhile, which setting it anew covers)
        deliverDueLocked(m_now(), false);
        if (m_count > 0)
            setTimerLocked(std::max<uint64_t>(m_ring[m_head].dueUs, 1));
    }
}

} // namespace tonewire
