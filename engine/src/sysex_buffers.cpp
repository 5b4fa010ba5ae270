/*
 * Claims one of a port's slots atomically, assembles the event in its bytes, passes it to the sink
 * and frees the slot. Slots of all ports lie in one flat array, and the same index finds both
 * state and bytes. Until prepare() has run, m_ports is 0 and send() refuses each port.
 */
#include "sysex_buffers.h"

#include <cstring>

#include "devices/backend.h"

namespace tonewire {

void PlaybackSysexBuffers::prepare(int ports, int bufferSize)
{
    m_ports = ports;
    m_size = bufferSize;
    m_state = std::make_unique<Buffer[]>(static_cast<size_t>(ports * kBuffersPerPort));
    m_bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(ports) * kBuffersPerPort * static_cast<size_t>(bufferSize));
}

void PlaybackSysexBuffers::release()
{
    m_state.reset();
    m_bytes.reset();
    m_ports = 0;
}

PlaybackSysexBuffers::Result PlaybackSysexBuffers::send(int port, uint8_t kind, const uint8_t *data, size_t length,
                                                        uint64_t dueUs, LongMessageSink &sink)
{
    // One byte of each buffer is kept for the F0 that an 0xF0 event puts in front.
    if (length > static_cast<size_t>(m_size) - 1)
        return Result::TooLong;
    if (port < 0 || port >= m_ports)
        return Result::TooLong;
    for (int i = 0; i < kBuffersPerPort; ++i) {
        // With 5 buffers per port, port 2 owns indexes 10 to 14; at bufferSize 1024 its first
        // buffer starts at byte 10240.
        int index = port * kBuffersPerPort + i;
        uint32_t expected = 0;
        if (!m_state[index].user.compare_exchange_strong(expected, uint32_t(port + 1)))
            continue;
        uint8_t *b = m_bytes.get() + static_cast<size_t>(index) * static_cast<size_t>(m_size);
        size_t n = 0;
        if (kind == 0xF0)
            b[n++] = 0xF0;
        std::memcpy(b + n, data, length);
        n += length;
        // The bytes are copied on their way: the buffer is free again whatever came back.
        int r = sink.sendLong(port, b, n, dueUs);
        m_state[index].user.store(0);
        return r == kDriverNotReady ? Result::Retry : Result::Sent;
    }
    return Result::Retry;
}

bool PlaybackSysexBuffers::done(intptr_t cookie)
{
    // Cookie 0x20007 gives index 7, the third buffer of port 1.
    intptr_t index = cookie - kCookieBase;
    if (!m_state || index < 0 || index >= intptr_t(m_ports) * kBuffersPerPort)
        return false;
    m_state[index].user.store(0);
    return true;
}

int PlaybackSysexBuffers::freeBuffers(int port) const
{
    int n = 0;
    // The port test sits in the loop condition, so a port out of range counts 0 without touching
    // m_state.
    for (int i = 0; i < kBuffersPerPort && port >= 0 && port < m_ports; ++i)
        n += m_state[port * kBuffersPerPort + i].user.load() == 0;
    return n;
}

} // namespace tonewire
