/*
 * Steps through a track body one event at a time, adding up delta times and handing out pointers
 * into the caller's bytes rather than copies, so those bytes must outlive the events. Once a stop
 * reason is set, each later call returns false.
 */
#include "song/smf_reader.h"

namespace song {

// Each byte adds 7 bits, high part first: 81 48 gives (1 << 7) | 0x48 = 200.
bool TrackBodyReader::readVarLen(uint32_t &value)
{
    // At most 5 bytes of 7 bits; a longer run ends with the fifth byte.
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (m_pos >= m_size)
            return false;
        const uint8_t b = m_bytes[m_pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    value = static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v);
    return true;
}

bool TrackBodyReader::next(TrackEvent &ev)
{
    if (m_stop != Stop::None)
        return false;
    uint32_t delta;
    if (!readVarLen(delta))
        return fail(m_pos >= m_size ? Stop::End : Stop::Truncated);
    m_time += delta;
    ev = TrackEvent{};
    ev.time = m_time;
    if (m_pos >= m_size)
        return fail(Stop::Truncated);
    const uint8_t b = m_bytes[m_pos];
    if (b == 0xFF) {
        ++m_pos;
        if (m_pos >= m_size)
            return fail(Stop::Truncated);
        ev.type = TrackEvent::Meta;
        ev.status = 0xFF;
        ev.metaType = m_bytes[m_pos++];
        uint32_t len;
        // Comparing with the bytes left, instead of adding len to m_pos, cannot overflow however
        // large len is.
        if (!readVarLen(len) || len > m_size - m_pos)
            return fail(Stop::Truncated);
        ev.data = m_bytes + m_pos;
        ev.length = len;
        m_pos += len;
        // Returns false, yet the time has already been advanced, so time() gives the track's end.
        if (ev.metaType == 0x2F)
            return fail(Stop::EndOfTrack);
        return true;
    }
    if (b == 0xF0 || b == 0xF7) {
        ++m_pos;
        ev.type = TrackEvent::SysEx;
        ev.status = b;
        uint32_t len;
        if (!readVarLen(len) || len > m_size - m_pos)
            return fail(Stop::Truncated);
        ev.data = m_bytes + m_pos;
        ev.length = len;
        m_pos += len;
        return true;
    }
    if (b > 0xF0) {
        // System common and real-time bytes have no place in a track.
        m_badByte = b;
        return fail(Stop::BadStatus);
    }
    ev.type = TrackEvent::Channel;
    if (b & 0x80) {
        m_running = b;
        ev.newStatus = true;
        ++m_pos;
    } else if (m_running == 0) {
        // A data byte came before any status, so there is no running status to apply.
        return fail(Stop::NoStatus);
    }
    ev.status = m_running;
    const int n = dataBytes(m_running);
    if (m_size - m_pos < size_t(n))
        return fail(Stop::Truncated);
    ev.data1 = m_bytes[m_pos++];
    if (n == 2)
        ev.data2 = m_bytes[m_pos++];
    return true;
}

} // namespace song
