// Messages that carry the time they are due wait here until that time; a delivery thread
// of this class's own (real-time priority when the system allows it) hands them to the
// devices then. The thread sleeps on a timer set for the first waiting message's time:
// whoever gives messages to an empty room sets the timer, so the thread wakes only when
// something is due, never merely to learn of new messages. The playback timer sends each burst a little ahead of its time, so the
// way from the timer to the devices (through the device server's socket, for one) no
// longer makes the messages late: they leave when this thread wakes at their time.
//
// Messages without a time, or due already, go out at once unless earlier ones still
// wait: the order in which messages were given is kept. Live messages (Machine::kLive)
// go out at once, ahead of any that wait. Long messages (SysEx) wait in the same line as
// the short ones, their bytes copied into a room of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "machine.h"

namespace tonewire {

class TimedOutput {
public:
    using PortMessage = Machine::PortMessage;
    // Hands messages to the devices; called with this class's lock held, never empty.
    using Deliver = std::function<void(const PortMessage *messages, int count)>;
    // Hands one long message to its port's device at (or a little after) dueUs; called
    // with this class's lock held.
    using DeliverLong = std::function<void(int port, const uint8_t *data, size_t size, uint64_t dueUs)>;
    // Microseconds on the clock the due times are given in (the monotonic clock).
    using Now = uint64_t (*)();

    TimedOutput(Deliver deliver, Now now, DeliverLong deliverLong = {});
    ~TimedOutput(); // what still waits is sent first

    // Takes messages in order and returns how many it took: fewer when the waiting room
    // is full (the rest may be given again later). Never waits for a device's time.
    int submit(const PortMessage *messages, int count);
    // Takes a long message (its bytes are copied) to go out at dueUs after everything
    // given before it. False when there is no room for it now: given again later, it
    // keeps its place, since nothing given after it was taken. Needs a DeliverLong.
    bool submitLong(int port, const uint8_t *data, size_t size, uint64_t dueUs);
    // Runs send (something sent at once, whose result its caller waits for) once every
    // message given before has gone out, and returns its result. Messages given while it
    // waits do not hold it up.
    template <typename Send> int inOrder(Send send)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const uint64_t before = m_given;
        m_sent.wait(guard, [&] { return m_out >= before; });
        ++m_given;
        ++m_out;
        return send();
    }
    // Sends everything that waits, due or not (before a long message or a device closes).
    void drain();
    bool idle();

    static constexpr int kCapacity = 4096;
    // Bytes of long messages that may wait; one of the largest a client sends in one
    // piece (64 KiB) always fits once the room is empty.
    static constexpr size_t kLongBytes = 128 * 1024;

private:
    void run();
    void deliverDueLocked(uint64_t now, bool all);
    void deliverLongAtHeadLocked();
    // Sets the timer for the first waiting message's time (at, in monotonic
    // microseconds; 0 when nothing waits: the timer is stopped).
    void setTimerLocked(uint64_t at);

    Deliver m_deliver;
    DeliverLong m_deliverLong;
    Now m_now;
    std::mutex m_lock;
    std::condition_variable m_sent;
    int m_timer = -1;       // a timerfd on the monotonic clock, read by the delivery thread
    uint64_t m_timerAt = 0; // the time it is set for (0: stopped)
    uint64_t m_given = 0, m_out = 0; // messages in order given and gone out (not live ones)
    PortMessage m_ring[kCapacity];
    // For each slot of the ring: -1 for a short message, else the size of a long one
    // whose bytes wait in m_bytes (its port and due time are in the ring).
    int32_t m_longSize[kCapacity];
    int m_head = 0, m_count = 0;
    // The long messages' bytes in the order given. A message never wraps: when it does
    // not fit before the end, it starts at 0 and the bytes skipped count as used until
    // it leaves (the reader skips them by the same rule).
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_bytesHead = 0, m_bytesUsed = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tonewire
